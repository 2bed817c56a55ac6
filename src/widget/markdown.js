// Reply rendering: a small line-based Markdown subset to safe markup.

/**
 * Content escaping, for text placed between tags.
 * @param {string} s
 * @returns {string}
 */
function escHtml(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * Attribute escaping, for every attribute value taken from a reply.
 * @param {string} s
 * @returns {string}
 */
function escAttr(s) {
  return escHtml(s).replace(/"/g, '&quot;');
}

const SLOT_RE = /\u0000SLOT(\d+)\u0000/;
const SLOT_RE_G = /\u0000SLOT(\d+)\u0000/g;
const IMAGE_RE = /!\[([^\]]*)\]\(([^)]+)\)/g;
const LINK_RE = /\[([^\]]+)\]\(([^)]+)\)/g;
const IMAGE_SCHEME_RE = /^https?:/i;
const LINK_SCHEME_RE = /^(?:https?|mailto):/i;

/**
 * The inline rules of one line or table cell.
 * @param {string} line
 * @returns {string}
 */
function inlineMarkdown(line) {
  const slots = [];
  /** @param {string} markup  @returns {string} the marker holding it */
  function slot(markup) {
    slots.push(markup);
    return '\u0000SLOT' + (slots.length - 1) + '\u0000';
  }
  // A marker in an address would put slot markup inside an attribute value.
  let s = String(line).replace(IMAGE_RE, function (m, alt, url) {
    if (!IMAGE_SCHEME_RE.test(url) || SLOT_RE.test(url) || SLOT_RE.test(alt)) return m;
    return slot('<img src="' + escAttr(url) + '" alt="' + escAttr(alt) +
      '" style="max-width:300px;border-radius:8px;margin:8px 0;display:block;" />');
  });
  s = s.replace(LINK_RE, function (m, text, url) {
    if (!LINK_SCHEME_RE.test(url) || SLOT_RE.test(url)) return m;
    return slot('<a href="' + escAttr(url) + '" target="_blank" rel="noopener">' + escHtml(text) + '</a>');
  });
  s = escHtml(s)
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/__(.+?)__/g, '<strong>$1</strong>')
    .replace(/\*(.+?)\*/g, '<em>$1</em>')
    .replace(/`([^`]+)`/g, '<code>$1</code>');
  /** @param {string} m  @param {string} n */
  function unslot(m, n) {
    return slots[+n].replace(SLOT_RE_G, unslot);
  }
  return s.replace(SLOT_RE_G, unslot);
}

// White space is Unicode's White_Space property: JavaScript's \s would add
// U+FEFF and leave out U+0085.
const SEPARATOR_RE = /^\|[\p{White_Space}\-:]+\|/u;
const BULLET_RE = /^\p{White_Space}*[-*]\p{White_Space}+/u;
const NUMBERED_RE = /^\p{White_Space}*[0-9]+\.\p{White_Space}+/u;
const RULE_RE = /^-{3,}$/;
const BLANK_RE = /^\p{White_Space}*$/u;
const TRIM_RE = /^\p{White_Space}+|\p{White_Space}+$/gu;
const BUTTON_RE = /^\*{0,2}\[BTN:([\s\S]+)\]\*{0,2}$/;

/**
 * Renders a reply text as markup.
 * @param {string} text
 * @returns {string}
 */
function miniMarkdown(text) {
  if (text == null || text === '') return '';
  // A reply must not carry slot markers of its own.
  const src = String(text).replace(/\u0000/g, '');
  if (src.indexOf('\n') === -1 && src.charAt(0) !== '|') return '<p>' + inlineMarkdown(src) + '</p>';
  const lines = src.split('\n');
  const out = [];
  let inCode = false, inTable = false, list = null;
  function closeList() {
    if (list) out.push(list === 'ul' ? '</ul>' : '</ol>');
    list = null;
  }
  function closeTable() {
    if (inTable) out.push('</table>');
    inTable = false;
  }
  /** @param {string} kind "ul" or "ol"  @param {string} content */
  function listItem(kind, content) {
    if (list !== kind) {
      closeList();
      out.push('<' + kind + '>');
      list = kind;
    }
    out.push('<li>' + inlineMarkdown(content) + '</li>');
  }
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.startsWith('```')) {
      if (inCode) {
        out.push('</code></pre>');
        inCode = false;
      } else {
        closeList();
        closeTable();
        out.push('<pre><code>');
        inCode = true;
      }
      continue;
    }
    if (inCode) {
      out.push(escHtml(line));
      continue;
    }
    if (line.charAt(0) === '|' && line.indexOf('|', 1) !== -1) {
      if (SEPARATOR_RE.test(line)) continue;
      closeList();
      if (!inTable) {
        out.push('<table>');
        inTable = true;
      }
      const header = i + 1 < lines.length && SEPARATOR_RE.test(lines[i + 1]);
      const tag = header ? 'th' : 'td';
      out.push('<tr>' + line.split('|').slice(1, -1).map(function (cell) {
        return '<' + tag + '>' + inlineMarkdown(cell.replace(TRIM_RE, '')) + '</' + tag + '>';
      }).join('') + '</tr>');
      continue;
    }
    closeTable();
    let m = BULLET_RE.exec(line);
    if (m) {
      listItem('ul', line.slice(m[0].length));
      continue;
    }
    m = NUMBERED_RE.exec(line);
    if (m) {
      listItem('ol', line.slice(m[0].length));
      continue;
    }
    closeList();
    if (RULE_RE.test(line)) {
      out.push('<hr>');
    } else if (BLANK_RE.test(line)) {
      out.push('');
    } else if ((m = BUTTON_RE.exec(line))) {
      out.push('<button class="ow-suggestion-btn" data-msg="' + escAttr(m[1]) + '">' + escHtml(m[1]) + '</button>');
    } else {
      out.push('<p>' + inlineMarkdown(line) + '</p>');
    }
  }
  closeTable();
  closeList();
  if (inCode) out.push('</code></pre>');
  return out.join('\n');
}
