// Colours, drawings and the widget's style sheet.

const DEFAULT_ACCENT = '#F07840';

/**
 * Whether the widget is drawn in its dark look.
 * @returns {boolean}
 */
function isDark() {
  if (_config.theme === 'light') return false;
  if (_config.theme === 'dark') return true;
  try {
    return !!(root.matchMedia && root.matchMedia('(prefers-color-scheme: dark)').matches);
  } catch (e) {
    return false;
  }
}

/**
 * The accent colour; anything but "#" and 3 or 6 hex digits falls back to
 * the default, so only a well-formed colour reaches markup and styles.
 * @returns {string}
 */
function getAccent() {
  const a = _config.accent;
  return typeof a === 'string' && /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(a) ? a : DEFAULT_ACCENT;
}

/**
 * @param {string} hex colour text
 * @returns {number[]} red, green, blue
 */
function hexToRgb(hex) {
  let h = String(hex).replace('#', '');
  if (h.length === 3) h = h[0] + h[0] + h[1] + h[1] + h[2] + h[2];
  const n = parseInt(h, 16) | 0;
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** @returns {string} the accent's channels, "r, g, b" */
function getAccentRgb() {
  return hexToRgb(getAccent()).join(', ');
}

/**
 * @param {number[]} rgb
 * @returns {string} "#rrggbb"
 */
function rgbToHex(rgb) {
  return '#' + rgb.map(function (c) { return (c < 16 ? '0' : '') + c.toString(16); }).join('');
}

/**
 * Mixes a colour toward white by the factor f.
 * @param {string} hex
 * @param {number} f
 * @returns {string}
 */
function shadeColor(hex, f) {
  return rgbToHex(hexToRgb(hex).map(function (c) { return Math.min(255, Math.round(c + (255 - c) * f)); }));
}

/**
 * Darkens a colour by the factor f.
 * @param {string} hex
 * @param {number} f
 * @returns {string}
 */
function darkenColor(hex, f) {
  return rgbToHex(hexToRgb(hex).map(function (c) { return Math.round(c * f); }));
}

const ICON_OPEN = '<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 24 24" fill="none" ' +
  'stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">';
const ICON_SEND = ICON_OPEN + '<path d="M22 2 11 13"/><path d="M22 2 15 22 11 13 2 9z"/></svg>';
const ICON_ATTACH = ICON_OPEN +
  '<path d="M21 11.5 12.2 20.3a5.5 5.5 0 0 1-7.8-7.8l9.2-9.2a3.7 3.7 0 0 1 5.2 5.2l-9.2 9.2a1.8 1.8 0 0 1-2.6-2.6l8.5-8.5"/></svg>';
const ICON_MIC = ICON_OPEN + '<rect x="9" y="1" width="6" height="14" rx="3"/><path d="M19 10v2a7 7 0 0 1-14 0v-2"/>' +
  '<line x1="12" y1="19" x2="12" y2="23"/><line x1="8" y1="23" x2="16" y2="23"/></svg>';
const ICON_PHONE = ICON_OPEN +
  '<path d="M6 2h3l2 5-2.5 1.5a7 7 0 0 0 7 7L17 13l5 2v3a3 3 0 0 1-3 3A16 16 0 0 1 3 5a3 3 0 0 1 3-3z"/></svg>';
const ICON_DOC = ICON_OPEN + '<path d="M4 19.5A2.5 2.5 0 0 1 6.5 17H20"/>' +
  '<path d="M6.5 2H20v20H6.5A2.5 2.5 0 0 1 4 19.5v-15A2.5 2.5 0 0 1 6.5 2z"/></svg>';

/** The eight directions of the wheel: up, then clockwise. */
const DIRS = [[0, -1], [1, -1], [1, 0], [1, 1], [0, 1], [-1, 1], [-1, 0], [-1, -1]];

/**
 * A point at radius r in direction i, diagonals at r/sqrt(2) to two decimals.
 * @param {number} i
 * @param {number} r
 * @returns {number[]}
 */
function wheelPoint(i, r) {
  const d = DIRS[i];
  const len = d[0] && d[1] ? +(r / Math.SQRT2).toFixed(2) : r;
  return [d[0] * len + 0, d[1] * len + 0];
}

/** The wheel's geometry, relative to its centre; its ink is inherited. */
const WHEEL_GEO = (function () {
  let s = '<circle r="120" stroke-width="5"/><circle r="112" stroke-width="1" opacity="0.3"/>' +
    '<circle r="22" stroke-width="3.5"/><circle r="8" fill="url(#bo)" stroke="none"/>';
  for (let i = 0; i < 8; i++) {
    const a = wheelPoint(i, 22), b = wheelPoint(i, 112);
    s += '<line x1="' + a[0] + '" y1="' + a[1] + '" x2="' + b[0] + '" y2="' + b[1] + '" stroke-width="3"/>';
  }
  for (let i = 0; i < 8; i++) {
    const a = wheelPoint(i, 120), b = wheelPoint(i, 148), k = wheelPoint(i, 152);
    s += '<line x1="' + a[0] + '" y1="' + a[1] + '" x2="' + b[0] + '" y2="' + b[1] + '" stroke-width="3"/>' +
      '<circle cx="' + k[0] + '" cy="' + k[1] + '" r="4.5" fill="url(#bo)" stroke-width="1"/>';
  }
  return s;
})();

const SVG_FRAME = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="100%" height="100%">';
const DIAGONAL = ' x1="0%" y1="0%" x2="100%" y2="100%"';

/**
 * @param {Array<Array>} stops offset and colour pairs
 * @returns {string}
 */
function gradientStops(stops) {
  return stops.map(function (s) { return '<stop offset="' + s[0] + '" stop-color="' + s[1] + '"/>'; }).join('');
}

/**
 * @param {string} id
 * @param {Array<Array>} stops
 * @returns {string}
 */
function linearGradient(id, stops) {
  return '<linearGradient id="' + id + '"' + DIAGONAL + '>' + gradientStops(stops) + '</linearGradient>';
}

/**
 * @param {string} id
 * @param {Array<Array>} stops
 * @returns {string}
 */
function radialGradient(id, stops) {
  return '<radialGradient id="' + id + '" cx="50%" cy="50%" r="50%">' + gradientStops(stops) + '</radialGradient>';
}

/**
 * A filter laying a Gaussian blur of the element under the element.
 * @param {string} id
 * @param {number} sd
 * @returns {string}
 */
function glowFilter(id, sd) {
  return '<filter id="' + id + '" x="-50%" y="-50%" width="200%" height="200%">' +
    '<feGaussianBlur in="SourceGraphic" stdDeviation="' + sd + '" result="blur"/>' +
    '<feMerge><feMergeNode in="blur"/><feMergeNode in="SourceGraphic"/></feMerge></filter>';
}

/**
 * The rotating group about the centre; the transform origin is an attribute
 * so that it holds under a policy that refuses style attributes.
 * @param {string} attrs attributes of the inner group
 * @param {string} body
 * @returns {string}
 */
function wheelGroup(attrs, body) {
  return '<g class="ow-wheel" transform-origin="256px 256px"><g transform="translate(256,256)"' + attrs + '>' +
    body + '</g></g></svg>';
}

/** @returns {string} SVG markup of the wheel */
function buildSVG() {
  const dark = isDark();
  const a = getAccent();
  return SVG_FRAME + '<defs>' +
    linearGradient('bo', dark
      ? [['0%', '#1a1a1a'], ['50%', '#151515'], ['100%', '#0d0d0d']]
      : [['0%', '#FFF5E6'], ['50%', '#F5E6D0'], ['100%', '#EDD9BE']]) +
    radialGradient('bb', [['0%', a], ['100%', a]]) +
    glowFilter('bglow', 8) + '</defs>' +
    '<circle cx="256" cy="256" r="248" fill="url(#bb)"/>' +
    '<circle class="ow-glow" cx="256" cy="256" r="170" fill="none" stroke="' + (dark ? a : '#FFF5E6') +
    '" stroke-width="1" filter="url(#bglow)" opacity="0"/>' +
    '<circle cx="256" cy="256" r="238" fill="none" stroke="url(#bo)" stroke-width="0.6" opacity="' +
    (dark ? '0.15' : '0.2') + '"/>' +
    wheelGroup(' fill="none" stroke="url(#bo)" stroke-linecap="round" stroke-linejoin="round"', WHEEL_GEO);
}

/**
 * @param {string} points
 * @param {string} fill
 * @param {string} extra further attributes
 * @returns {string}
 */
function polygon(points, fill, extra) {
  return '<polygon points="' + points + '" fill="' + fill + '"' + (extra || '') + '/>';
}

/** The compass's eight points: light half, then dark half. */
const COMPASS_POINTS = [
  ['0,-155 -16,-24 0,-32', '0,-155 16,-24 0,-32'],
  ['155,0 24,-16 32,0', '155,0 24,16 32,0'],
  ['0,155 16,24 0,32', '0,155 -16,24 0,32'],
  ['-155,0 -24,16 -32,0', '-155,0 -24,-16 -32,0'],
  ['85,-85 8,-17 14,-14', '85,-85 17,-8 14,-14'],
  ['85,85 17,8 14,14', '85,85 8,17 14,14'],
  ['-85,85 -8,17 -14,14', '-85,85 -17,8 -14,14'],
  ['-85,-85 -17,-8 -14,-14', '-85,-85 -8,-17 -14,-14']
];
const COMPASS_NOTCHES = ['0,-142 9.3,-163 -9.3,-163', '142,0 163,9.3 163,-9.3',
  '0,142 -9.3,163 9.3,163', '-142,0 -163,-9.3 -163,9.3'];
const COMPASS_DOTS = [[0, -155], [109.6, -109.6], [155, 0], [109.6, 109.6], [0, 155], [-109.6, 109.6],
  [-155, 0], [-109.6, -109.6]];

/** @returns {string} SVG markup of the compass */
function buildCompassSVG() {
  const dark = isDark();
  const A = getAccent();
  const D = darkenColor(A, 0.75), L = shadeColor(A, 0.4), V = shadeColor(A, 0.7);
  const H = dark ? '#151515' : '#f5f5f5';
  let g = '<circle r="170" fill="none" stroke="url(#cd)" stroke-width="3"/>' +
    '<circle r="167" fill="none" stroke="url(#cg)" stroke-width="0.5" opacity="0.5"/>' +
    '<circle r="140" fill="none" stroke="url(#cd)" stroke-width="2.5"/>' +
    '<circle r="142" fill="none" stroke="url(#cg)" stroke-width="0.5" opacity="0.3"/>' +
    '<g opacity="0.12">' + COMPASS_NOTCHES.map(function (p) { return polygon(p, 'url(#cg)', ' stroke="none"'); }).join('') +
    '</g><g>' + COMPASS_DOTS.map(function (d) {
      return '<circle cx="' + d[0] + '" cy="' + d[1] + '" r="2.2" fill="url(#cd)" stroke="none"/>';
    }).join('') + '</g>';
  COMPASS_POINTS.forEach(function (p, i) {
    const main = i < 4;
    const stroke = ' stroke="url(#cd)" stroke-width="' + (main ? '0.5' : '0.4') + '"';
    const pair = polygon(p[0], main ? 'url(#cvl)' : 'url(#cl)', stroke) + polygon(p[1], 'url(#cd)', stroke);
    g += main ? pair : '<g opacity="0.8">' + pair + '</g>';
  });
  g += '<circle r="28" fill="' + H + '" stroke="url(#cd)" stroke-width="2.5"/>' +
    '<circle r="20" fill="none" stroke="url(#cd)" stroke-width="1.5"/>' +
    '<circle r="10" fill="' + H + '" stroke="url(#cd)" stroke-width="1.5"/>' +
    '<circle r="4" fill="url(#cg)" stroke="none"/>';
  return SVG_FRAME + '<defs>' +
    linearGradient('cg', [['0%', A], ['40%', L], ['100%', V]]) +
    linearGradient('cd', [['0%', D], ['100%', A]]) +
    linearGradient('cl', [['0%', L], ['100%', V]]) +
    linearGradient('cvl', [['0%', V], ['100%', '#FDE8C8']]) +
    radialGradient('cbg', dark ? [['0%', '#1a1a1a'], ['100%', '#0d0d0d']] : [['0%', V], ['100%', L]]) +
    glowFilter('cglow', 6) + '</defs>' +
    '<circle cx="256" cy="256" r="248" fill="url(#cbg)" stroke="' + (dark ? '#2a2a2a' : D) + '" stroke-width="1"/>' +
    '<circle class="ow-glow" cx="256" cy="256" r="180" fill="none" stroke="' + A +
    '" stroke-width="2" filter="url(#cglow)" opacity="0"/>' +
    wheelGroup(' stroke-linecap="round" stroke-linejoin="round"', g);
}

/** @returns {string} the drawing of the configured shape */
function buildShapeSVG() {
  return _config.shape === 'compass' ? buildCompassSVG() : buildSVG();
}

/** @returns {string} SVG markup of the loader's spinner */
function buildSpinnerSVG() {
  let spokes = '';
  for (let i = 0; i < 8; i += 2) {
    const a = wheelPoint(i, 22), b = wheelPoint(i, 112);
    spokes += '<line x1="' + a[0] + '" y1="' + a[1] + '" x2="' + b[0] + '" y2="' + b[1] + '" stroke-width="4"/>';
  }
  return '<svg xmlns="http://www.w3.org/2000/svg" width="36" height="36" viewBox="0 0 512 512"><defs>' +
    linearGradient('owsg', [['0%', getAccent()], ['100%', 'rgba(' + getAccentRgb() + ', 0.7)']]) + '</defs>' +
    '<g transform="translate(256,256)" fill="none" stroke="url(#owsg)" stroke-linecap="round" stroke-linejoin="round">' +
    '<circle r="120" stroke-width="6"/><circle r="22" stroke-width="4.5"/>' +
    '<circle r="8" fill="url(#owsg)" stroke="none"/>' + spokes + '</g></svg>';
}

/**
 * The nonce of the page's own nonced style element, so that the widget's
 * sheet is admitted under a policy that switches 'unsafe-inline' off.
 * @returns {string}
 */
function pageStyleNonce() {
  const el = document.querySelector('style[nonce]:not(#orrabot-widget-css)');
  return el ? el.nonce || el.getAttribute('nonce') || '' : '';
}

/**
 * The widget's style sheet, computed now.
 * @returns {string}
 */
function buildCSS() {
  const dk = isDark();
  /** @param {string} d dark value  @param {string} l light value */
  function t(d, l) { return dk ? d : l; }
  const acc = getAccent(), rgb = getAccentRgb();
  /** @param {number} o */
  function ra(o) { return 'rgba(var(--ow-accent-rgb), ' + o + ')'; }
  const shadow = '0 4px 24px ' + t('rgba(0,0,0,0.25)', 'rgba(0,0,0,0.08)');
  const border = '1px solid ' + t('#333', '#ddd');
  const panelBg = t('#111', '#fff');
  const softBg = t('rgba(255,255,255,0.06)', 'rgba(0,0,0,0.04)');
  const ease = 'cubic-bezier(0.2, 0.8, 0.3, 1)';
  return [
    ':root{--ow-accent:' + acc + ';--ow-accent-rgb:' + rgb + ';}',
    '#orrabot-helm{position:fixed;z-index:10060;width:' + SIZE + 'px;height:' + SIZE + 'px;border-radius:50%;' +
      'cursor:grab;transition:transform 0.15s ease, filter 0.15s ease;filter:drop-shadow(0 4px 20px ' + ra(0.3) + ');}',
    '#orrabot-helm:active{cursor:grabbing;}',
    '#orrabot-helm:hover{transform:scale(1.08);filter:drop-shadow(0 6px 28px ' + ra(0.45) + ');}',
    '#orrabot-helm.ow-spinning .ow-wheel{animation:ow-spin 4s ' + ease + ' forwards;}',
    '#orrabot-helm.ow-spinning .ow-glow{animation:ow-glow 4s ease-out forwards;}',
    '#orrabot-helm.ow-unspinning .ow-wheel{animation:ow-unspin 3s ' + ease + ' forwards;}',
    '#orrabot-helm.ow-unspinning .ow-glow{animation:ow-glow 3s ease-out forwards;}',
    '@keyframes ow-spin{from{transform:rotate(0deg);}to{transform:rotate(720deg);}}',
    '@keyframes ow-unspin{from{transform:rotate(0deg);}to{transform:rotate(-720deg);}}',
    '@keyframes ow-glow{0%{opacity:0;}15%{opacity:0.4;}60%{opacity:0.2;}100%{opacity:0;}}',
    '@keyframes ow-loader-spin{to{transform:rotate(360deg);}}',
    '@keyframes ow-shimmer{from{background-position:100% 0;}to{background-position:-100% 0;}}',
    '@keyframes ow-blink{0%,100%{opacity:1;}50%{opacity:0;}}',
    '@keyframes ow-msg-in{from{opacity:0;transform:translateY(6px);}to{opacity:1;transform:translateY(0);}}',
    '#ow-chatbar{position:fixed;z-index:10059;display:none;flex-direction:row;align-items:flex-end;gap:8px;' +
      'padding:10px 12px;min-width:' + BAR_W + 'px;width:auto;box-sizing:border-box;border-radius:16px;' +
      'border:' + border + ';background:' + panelBg + ';box-shadow:' + shadow + ';}',
    '#ow-chatbar.ow-open{display:flex;}',
    '#ow-chatbar #ow-input{flex:0 0 auto;width:300px;height:40px;resize:both;min-width:200px;max-width:80vw;' +
      'min-height:38px;max-height:50vh;background:transparent;border:1px solid rgba(128,128,128,0.2);' +
      'border-radius:8px;padding:8px 10px;font-size:14px;color:' + t('#e0e0e0', '#333') + ';outline:none;' +
      'font-family:inherit;}',
    '#ow-chatbar #ow-input::placeholder{color:#888;}',
    '.ow-btn-grid{order:2;display:grid;grid-template-columns:repeat(3, 30px);grid-template-rows:repeat(2, 30px);' +
      'gap:4px;flex-shrink:0;}',
    '.ow-btn-grid .ow-gbtn{width:30px;height:30px;display:flex;align-items:center;justify-content:center;' +
      'border-radius:7px;cursor:pointer;opacity:0.6;transition:opacity 0.2s, background 0.2s;' +
      'background:transparent;border:none;padding:0;color:' + t('#ccc', '#555') + ';}',
    '.ow-btn-grid .ow-gbtn:hover{opacity:1;background:' + t('rgba(255,255,255,0.08)', 'rgba(0,0,0,0.06)') + ';}',
    '.ow-btn-grid .ow-gbtn svg{width:18px;height:18px;}',
    '.ow-btn-grid .ow-gbtn.ow-accent{opacity:1;background:var(--ow-accent);color:#fff;border-radius:50%;}',
    '.ow-btn-grid .ow-gbtn.ow-accent:hover{background:var(--ow-accent);filter:brightness(1.15);}',
    '.ow-btn-grid .ow-gbtn.ow-recording{opacity:1;color:#ef4444;animation:ow-blink 1s infinite;}',
    '#ow-response{position:fixed;z-index:10058;pointer-events:none;opacity:0;transition:opacity 0.3s ease;}',
    '#ow-response.ow-visible{opacity:1;pointer-events:auto;}',
    '#ow-response .ow-resp-wrap{position:relative;min-width:' + BAR_W + 'px;box-sizing:border-box;}',
    '#ow-response .ow-resp-inner{max-height:' + RESP_H + 'px;overflow-y:auto;border-radius:16px;' +
      'padding:14px 36px 14px 16px;font-size:14px;line-height:1.5;box-sizing:border-box;background:' + panelBg +
      ';border:' + border + ';color:' + t('#e0e0e0', '#333') + ';box-shadow:' + shadow + ';}',
    '#ow-response .ow-resp-inner::-webkit-scrollbar{width:4px;}',
    '#ow-response .ow-resp-inner::-webkit-scrollbar-thumb{background:#888;border-radius:2px;}',
    '.ow-resp-close{position:absolute;top:8px;right:8px;width:22px;height:22px;border-radius:50%;border:none;' +
      'background:' + t('rgba(255,255,255,0.1)', 'rgba(0,0,0,0.06)') + ';color:' + t('#aaa', '#666') + ';' +
      'font-size:14px;line-height:22px;text-align:center;cursor:pointer;opacity:0.5;transition:opacity 0.2s;' +
      'padding:0;}',
    '.ow-resp-close:hover{opacity:1;}',
    '.ow-inline-loader{display:inline-flex;align-items:center;gap:10px;padding:10px 14px;background:' + softBg +
      ';border-radius:4px 16px 16px 16px;}',
    '.ow-inline-loader .ow-spinner{flex-shrink:0;animation:ow-loader-spin 2s cubic-bezier(0.4, 0, 0.2, 1) infinite;}',
    '.ow-shimmer-text{font-size:12px;font-weight:500;letter-spacing:2px;text-transform:uppercase;' +
      'background-size:200% 100%;-webkit-background-clip:text;background-clip:text;-webkit-text-fill-color:transparent;' +
      'color:transparent;background-image:linear-gradient(90deg, ' + ra(0.35) + ' 0%, ' + ra(0.35) +
      ' 35%, var(--ow-accent) 50%, ' + ra(0.35) + ' 65%, ' + ra(0.35) + ' 100%);' +
      'animation:ow-shimmer 2s ease-in-out infinite;transition:opacity 0.15s ease;}',
    '.ow-msg{margin-bottom:12px;animation:ow-msg-in 0.25s ease-out;}',
    '.ow-msg-user{text-align:right !important;}',
    '.ow-msg-user .ow-msg-bubble{display:inline-block;background:var(--ow-accent);color:#fff;' +
      'border-radius:16px 16px 4px 16px;padding:8px 14px;max-width:82%;font-size:13px;text-align:left;' +
      'word-break:break-word;line-height:1.45;box-shadow:0 1px 3px rgba(0,0,0,0.1);}',
    '.ow-msg-bot{text-align:left !important;}',
    '.ow-msg-bot .ow-resp-text{display:inline-block;background:' + softBg + ';border-radius:4px 16px 16px 16px;' +
      'padding:10px 14px;max-width:88%;line-height:1.5;font-size:13px;word-break:break-word;}',
    '.ow-msg-bot .ow-compact{display:inline-block;background:' + softBg + ';border-radius:4px 16px 16px 16px;' +
      'padding:10px 14px;max-width:88%;line-height:1.5;}',
    '.ow-compact summary{cursor:pointer;color:#888;font-size:12px;user-select:none;-webkit-user-select:none;' +
      'list-style:none;}',
    '.ow-compact summary::-webkit-details-marker{display:none;}',
    '.ow-compact[open] summary{margin-bottom:4px;}',
    '.ow-suggestion-btn{display:block;width:100%;text-align:left;margin:3px 0;padding:7px 12px;' +
      'border:1px solid ' + ra(0.2) + ';border-radius:10px;background:' + ra(0.06) + ';color:' +
      t('#e0e0e0', '#333') + ';cursor:pointer;font-size:12px;font-family:inherit;transition:all 0.2s;}',
    '.ow-suggestion-btn:hover{background:' + ra(0.15) + ';border-color:' + ra(0.4) + ';transform:translateX(2px);}',
    '.ow-feedback button{pointer-events:auto !important;user-select:none;-webkit-user-select:none;' +
      'transition:all 0.2s;}',
    '.ow-msg-history{opacity:0.5;}',
    '.ow-msg-history .ow-resp-text{font-size:12px;}',
    '.ow-history-sep{text-align:center;margin:16px 0 12px;position:relative;}',
    '.ow-history-sep::before{content:"";position:absolute;top:50%;left:10%;right:10%;height:1px;background:' +
      t('rgba(255,255,255,0.08)', 'rgba(0,0,0,0.08)') + ';}',
    '.ow-history-sep span{font-size:10px;color:' + t('#666', '#aaa') + ';padding:0 12px;background:' + panelBg +
      ';position:relative;z-index:1;text-transform:uppercase;letter-spacing:0.5px;}',
    '.ow-resp-text{word-break:break-word;}',
    '.ow-resp-text table{border-collapse:collapse;width:100%;margin:8px 0;font-size:13px;}',
    '.ow-resp-text th,.ow-resp-text td{border:1px solid ' + t('#555', '#ddd') + ';padding:4px 8px;text-align:left;}',
    '.ow-resp-text th{background:' + softBg + ';font-weight:600;}',
    '.ow-resp-text code{background:' + t('rgba(255,255,255,0.08)', 'rgba(0,0,0,0.05)') +
      ';padding:1px 4px;border-radius:3px;font-size:12px;}',
    '.ow-resp-text pre{background:' + t('rgba(0,0,0,0.2)', 'rgba(0,0,0,0.04)') +
      ';padding:8px;border-radius:6px;overflow-x:auto;margin:8px 0;}',
    '.ow-resp-text pre code{background:none;padding:0;}',
    '.ow-resp-text ul,.ow-resp-text ol{margin:4px 0;padding-left:20px;}',
    '.ow-resp-text li{margin:2px 0;}',
    '.ow-resp-text strong{font-weight:600;}',
    '.ow-resp-text em{font-style:italic;}',
    '.ow-resp-text p{margin:4px 0;}',
    '.ow-resp-text hr{border:none;border-top:1px solid ' + t('#555', '#ddd') + ';margin:8px 0;}',
    '.ow-resp-text img{max-width:100%;max-height:200px;border-radius:8px;margin:8px 0;display:block;' +
      'object-fit:contain;}',
    'body.ow-popout-mode #orrabot-helm{display:none;}',
    'body.ow-popout-mode #ow-chatbar{position:fixed;bottom:0;left:0;right:0;top:auto;display:flex;' +
      'border-radius:0 0 12px 12px;border:none;border-top:1px solid ' + t('#333', '#e0e0e0') + ';min-width:0;' +
      'box-shadow:none;background:' + t('#111', '#f8f8f8') + ';padding:8px 12px;}',
    'body.ow-popout-mode #ow-chatbar #ow-input{width:100%;flex:1;min-width:0;}',
    'body.ow-popout-mode #ow-response{position:fixed;top:0;left:0;right:0;bottom:62px;opacity:1;pointer-events:auto;}',
    'body.ow-popout-mode #ow-response .ow-resp-wrap{width:100%;height:100%;min-width:0;}',
    'body.ow-popout-mode #ow-response .ow-resp-inner{max-height:none;height:100%;border-radius:12px 12px 0 0;' +
      'border:none;box-shadow:none;background:' + panelBg + ';overflow-y:auto;padding:16px;}',
    'body.ow-popout-mode .ow-resp-close{display:block;position:fixed;top:8px;right:12px;z-index:10070;width:28px;' +
      'height:28px;font-size:16px;line-height:28px;}'
  ].join('\n');
}

/** Adds the widget's style element to the head, unless it is there. */
function injectCSS() {
  if (byId('orrabot-widget-css')) return;
  const s = document.createElement('style');
  s.id = 'orrabot-widget-css';
  const nonce = pageStyleNonce();
  if (nonce) {
    s.setAttribute('nonce', nonce);
    s.nonce = nonce;
  }
  s.textContent = buildCSS();
  (document.head || document.documentElement).appendChild(s);
}
