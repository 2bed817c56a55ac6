'use strict';
// The reply renderer's exact markup, taken from the widget's own source.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadSources } = require('./helpers');

const md = loadSources(['markdown.js']);
const IMG_STYLE = ' style="max-width:300px;border-radius:8px;margin:8px 0;display:block;" />';
const A = ' target="_blank" rel="noopener">';

/** [name, input, expected markup] */
const CASES = [
  // One line: a paragraph whatever it holds, unless it begins with "|".
  ['empty', '', ''],
  ['absent', undefined, ''],
  ['lone bullet', '- a', '<p>- a</p>'],
  ['lone rule', '---', '<p>---</p>'],
  ['lone button', '[BTN:x]', '<p>[BTN:x]</p>'],
  ['lone table row', '|a|b|', '<table>\n<tr><td>a</td><td>b</td></tr>\n</table>'],
  ['emphasis', '**a** __b__ *c* _d_', '<p><strong>a</strong> <strong>b</strong> <em>c</em> _d_</p>'],
  ['escaping', 'a < b & c "q"', '<p>a &lt; b &amp; c "q"</p>'],
  ['code span after emphasis', '`e*f*g`', '<p><code>e<em>f</em>g</code></p>'],
  ['code span escaped', '`3 < 5`', '<p><code>3 &lt; 5</code></p>'],
  // Several lines.
  ['rule', 'a\n---', '<p>a</p>\n<hr>'],
  ['table with header', '| A | B |\n|:--|--:|\n| 1 | 2 |',
    '<table>\n<tr><th>A</th><th>B</th></tr>\n<tr><td>1</td><td>2</td></tr>\n</table>'],
  ['blank first cell is a separator', '| h | x |\n|  | x |', '<table>\n<tr><th>h</th><th>x</th></tr>\n</table>'],
  ['row without closing pipe', '| a | b\nz', '<table>\n<tr><td>a</td></tr>\n</table>\n<p>z</p>'],
  ['separator keeps a list open', '- a\n|---|\n- b', '<ul>\n<li>a</li>\n<li>b</li>\n</ul>'],
  ['lists switch kind', '1. a\n- b\n2. c',
    '<ol>\n<li>a</li>\n</ol>\n<ul>\n<li>b</li>\n</ul>\n<ol>\n<li>c</li>\n</ol>'],
  ['indented items', '  * a\n 10. b', '<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>'],
  ['unclosed fence', '```js\n<b> & *x*\n- y', '<pre><code>\n&lt;b&gt; &amp; *x*\n- y\n</code></pre>'],
  ['fence closes list and table', '- a\n```\nc\n```\nd',
    '<ul>\n<li>a</li>\n</ul>\n<pre><code>\nc\n</code></pre>\n<p>d</p>'],
  ['longest button text', 'x\n[BTN:a] [BTN:b]',
    '<p>x</p>\n<button class="ow-suggestion-btn" data-msg="a] [BTN:b">a] [BTN:b</button>'],
  ['starred buttons', '**[BTN:x]**\n*[BTN:x]',
    '<button class="ow-suggestion-btn" data-msg="x">x</button>\n<button class="ow-suggestion-btn" data-msg="x">x</button>'],
  ['not buttons', '* [BTN:x]\n  [BTN:x]\n***[BTN:x]',
    '<ul>\n<li>[BTN:x]</li>\n</ul>\n<p>  [BTN:x]</p>\n<p><em>*</em>[BTN:x]</p>'],
  ['button text keeps quote and ampersand', '[BTN:a"&b]\nz',
    '<button class="ow-suggestion-btn" data-msg="a&quot;&amp;b">a"&amp;b</button>\n<p>z</p>'],
  ['carriage returns', '---\r\n[BTN:x]\r\nz', '<p>---\r</p>\n<p>[BTN:x]\r</p>\n<p>z</p>'],
  ['blank lines', 'a\n\nb', '<p>a</p>\n\n<p>b</p>'],
  ['blank closes list', '- a\n \n- b', '<ul>\n<li>a</li>\n</ul>\n\n<ul>\n<li>b</li>\n</ul>'],
  ['blank closes table', '|a|\n\n|b|', '<table>\n<tr><td>a</td></tr>\n</table>\n\n<table>\n<tr><td>b</td></tr>\n</table>'],
  ['trailing line feed', 'a\n', '<p>a</p>\n'],
  ['markup in a table cell', '| **a** | [l](https://x/) |',
    '<table>\n<tr><td><strong>a</strong></td><td><a href="https://x/"' + A + 'l</a></td></tr>\n</table>'],
  // White space is Unicode's White_Space: U+0085 is, U+FEFF is not.
  ['byte-order mark before a bullet', 'x\n\uFEFF- a', '<p>x</p>\n<p>\uFEFF- a</p>'],
  ['next line before a bullet', 'x\n\u0085- a', '<p>x</p>\n<ul>\n<li>a</li>\n</ul>'],
  ['byte-order mark is no separator', '| h | x |\n|\uFEFF|x|',
    '<table>\n<tr><td>h</td><td>x</td></tr>\n<tr><td>\uFEFF</td><td>x</td></tr>\n</table>'],
  ['next line is a separator', '| h | x |\n|\u0085|x|', '<table>\n<tr><th>h</th><th>x</th></tr>\n</table>'],
  ['cells trimmed of White_Space only', '|\u0085a\u3000|\uFEFFb|', '<table>\n<tr><td>a</td><td>\uFEFFb</td></tr>\n</table>'],
  ['blank lines of White_Space only', 'a\n\u0085\u2029\nb\n\uFEFF', '<p>a</p>\n\n<p>b</p>\n<p>\uFEFF</p>'],
  ['numbered item after next line', 'x\n1.\u0085a', '<p>x</p>\n<ol>\n<li>a</li>\n</ol>'],
  // Images and links.
  ['link address quoted', '[x](http://a/?q="1"&r=2)', '<p><a href="http://a/?q=&quot;1&quot;&amp;r=2"' + A + 'x</a></p>'],
  ['file-transfer link as text', '[x](ftp://a/f)', '<p>[x](ftp://a/f)</p>'],
  ['script link as text', '[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>'],
  ['relative link as text', '[x](/rel)', '<p>[x](/rel)</p>'],
  ['leading blank refused', '[x]( http://a)', '<p>[x]( http://a)</p>'],
  ['scheme case', '[x](HTTPS://a) [m](MailTo:a@b)', '<p><a href="HTTPS://a"' + A + 'x</a> <a href="MailTo:a@b"' + A + 'm</a></p>'],
  ['mail image becomes a link', '![i](mailto:a@b)', '<p>!<a href="mailto:a@b"' + A + 'i</a></p>'],
  ['image', '![a "q" <b>](https://x/y.png)', '<p><img src="https://x/y.png" alt="a &quot;q&quot; &lt;b&gt;"' + IMG_STYLE + '</p>'],
  ['image inside link', '[![i](https://b/p.png)](https://a/)',
    '<p><a href="https://a/"' + A + '<img src="https://b/p.png" alt="i"' + IMG_STYLE + '</a></p>'],
  ['no emphasis in link text', '[**b** <i>](http://a)', '<p><a href="http://a"' + A + '**b** &lt;i&gt;</a></p>'],
  ['replacement patterns are literal', '[$&$1](http://a/$\')', '<p><a href="http://a/$\'"' + A + '$&amp;$1</a></p>'],
  // Replies that try to inject markup stay inert.
  ['image marker in a link address', '[x](http://a/![i](http://b/ onmouseover=alert`1` y=))',
    '<p>[x](http://a/<img src="http://b/ onmouseover=alert`1` y=" alt="i"' + IMG_STYLE + ')</p>'],
  ['forged markers', 'a\u0000SLOT0\u0000b ![i](http://x/)', '<p>aSLOT0b <img src="http://x/" alt="i"' + IMG_STYLE + '</p>'],
  ['forged marker in an address', '[x](http://a/\u0000SLOT1\u0000) [y](http://c/)\nz',
    '<p><a href="http://a/SLOT1"' + A + 'x</a> <a href="http://c/"' + A + 'y</a></p>\n<p>z</p>']
];

test('miniMarkdown gives the exact markup', async function (t) {
  for (const [name, input, expected] of CASES) {
    await t.test(name, function () {
      assert.equal(md.miniMarkdown(input), expected);
    });
  }
});

test('escHtml leaves quotes alone', function () {
  assert.equal(md.escHtml('<a href="x">&</a>'), '&lt;a href="x"&gt;&amp;&lt;/a&gt;');
});
