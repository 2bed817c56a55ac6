// The link opener's page script: a primary-button click on a link that
// opens elsewhere (target "_blank", or Ctrl or Shift held) hands http,
// https, mailto and tel addresses to the system's default handler instead
// of the web view.
(function () {
  'use strict';
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const XLINK_NS = 'http://www.w3.org/1999/xlink';
  const URLCtor = URL;

  /**
   * The link's address as written and its target, or null when it has no
   * address. An SVG link's href and target are animated values, not texts,
   * so they are read from its attributes.
   * @param {Element} link
   * @returns {?{href: string, target: string}}
   */
  function linkParts(link) {
    if (link.namespaceURI === SVG_NS) {
      const href = link.hasAttribute('href') ? link.getAttribute('href') : link.getAttributeNS(XLINK_NS, 'href');
      return href === null ? null : { href: href, target: link.getAttribute('target') };
    }
    return typeof link.href === 'string' && link.href ? { href: link.href, target: link.target } : null;
  }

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
    const parts = link && linkParts(link);
    if (!parts) return;
    if (!(parts.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URLCtor(parts.href, document.baseURI);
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
