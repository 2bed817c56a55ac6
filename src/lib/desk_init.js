// Runs at the start of every page load in the desk window's main frame,
// before the page's own scripts: cookie consent preset, the page's own
// widget button hidden, and the page's theme keys relayed to the program.
(function () {
  'use strict';
  try {
    localStorage.setItem('borvak_cookie_consent', 'essential');
  } catch (e) {}
  try {
    var style = document.createElement('style');
    style.textContent = '#orrabot-helm{display:none!important;}';
    (document.head || document.documentElement).appendChild(style);
  } catch (e) {}

  var _lastSynced = '';
  function read(key, fallback) {
    var value = localStorage.getItem(key);
    return value ? value : fallback;
  }
  function syncTheme() {
    var bridge = window.__WEBSHELL__;
    if (!bridge || !bridge.core) return;
    var text = JSON.stringify({
      shape: read('borvak_button_shape', 'helm'),
      accent: read('borvak_accent_color', '#F07840'),
      theme: read('borvak_theme_preference', 'light'),
    });
    if (text === _lastSynced) return;
    _lastSynced = text;
    bridge.core.invoke('save_theme', { themeJson: text });
  }
  window.addEventListener('load', function () { setTimeout(syncTheme, 2000); });
  window.addEventListener('storage', syncTheme);
  setInterval(syncTheme, 5000);
})();
