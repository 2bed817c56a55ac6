/* Reference for the bridge benchmark: the raw WebKit round trip. A page
 * posts to a script message handler with reply, answered at once. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* A bare WebKitGTK page with one script message handler named "bench" that takes replies. Every
   message posted to it is answered at once with a JavaScript null. The address to load comes from
   the first argument. */
static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)value;
  (void)data;
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = jsc_value_new_null(context);
  /* The null is created in the value's own JavaScript context, because a reply must belong to the
     page's context. */
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  /* TRUE marks the message as handled. */
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(NULL, NULL);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  /* The "::bench" detail limits this handler to messages sent to the "bench" handler. */
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
