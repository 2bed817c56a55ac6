// The link opener's page script: a primary-button click on a link that
// opens elsewhere (target "_blank", or Ctrl or Shift held) hands http,
// https, mailto and tel addresses to the system's default handler instead
// of the web view.
(function () {
  'use strict';
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  const URLCtor = URL;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    let link = null;
    for (let i = 0; i < path.length; i++) {
      const node = path[i];
      if (node && node.nodeType === 1 && (node.localName === 'a' || node.localName === 'area')) {
        link = node;
        break;
      }
    }
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URLCtor(link.href, document.baseURI);
    } catch (e) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) === -1) return;
    const bridge = window.__WEBSHELL__;
    if (!bridge) return;
    event.preventDefault();
    bridge.opener.openUrl(url.href).catch(function () {});
  });
})();
