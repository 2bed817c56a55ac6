/* Reference for the start-up benchmark: a bare WebKitGTK program that opens
 * two web views on the two given addresses, and nothing else. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void open_view(const char* uri, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  gtk_init(NULL, NULL);
  open_view(argv[1], 1440, 900);
  open_view(argv[2], 68, 68);
  gtk_main();
  return 0;
}
