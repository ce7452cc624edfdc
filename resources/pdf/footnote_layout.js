(function () {
'use strict';
var PAGE_HEIGHT = 1040, NOTE_BOTTOM = 1005, BODY_TOLERANCE = 0, GAP_TOLERANCE = 0;
var root = null, noteMap = {}, source = [];
// Whole blocks the last finished page held: the next page most likely takes
// as many, so they are tried at once and checked with one measure instead
// of one measure each.
var batchGuess = 0;

function markReady() {
  if (document.body) document.body.setAttribute('data-nivra-pdf-footnotes', 'ready');
}
function hasClass(n, c) {
  return n && n.nodeType === 1 && n.classList.contains(c);
}
function isBlankText(n) {
  return n && n.nodeType === 3 && !/\S/.test(n.nodeValue);
}
function isBlankParagraph(n) {
  return n && n.nodeType === 1 && n.tagName === 'P' && !/\S/.test(n.textContent)
    && !n.querySelector('img,table,br,hr,svg,canvas');
}
function removeAll(n, selector) {
  if (n.nodeType !== 1) return;
  var found = n.querySelectorAll(selector);
  for (var i = 0; i < found.length; i++) found[i].parentNode.removeChild(found[i]);
}

function newPage() {
  // Finished pages leave the layout until the end, so measuring the current
  // page does not lay out the whole document again.
  var last = root.lastElementChild;
  if (last && hasClass(last, 'nivra-pdf-page')) {
    last.style.display = 'none';
    // Its last block is most often the head of a split one.
    batchGuess = bodyOf(last).childNodes.length - 1;
  }
  var page = document.createElement('div');
  page.className = 'nivra-pdf-page';
  var body = document.createElement('div');
  body.className = 'nivra-pdf-page-body';
  var notes = document.createElement('div');
  notes.className = 'nivra-pdf-page-footnotes';
  notes.style.display = 'none';
  notes.appendChild(document.createElement('ol'));
  page.appendChild(body);
  page.appendChild(notes);
  root.appendChild(page);
  return page;
}
function bodyOf(page) { return page.firstChild; }
function notesOf(page) { return page.lastChild; }

function referencedIds(body) {
  var ids = [], seen = {};
  var anchors = Array.prototype.slice.call(body.querySelectorAll('a'));
  if (body.tagName === 'A') anchors.unshift(body);
  anchors.forEach(function (a) {
    var href = a.getAttribute('href') || '';
    if (href.indexOf('#fn-') !== 0) return;
    var id = href.substring(1);
    if (!noteMap[id] || seen[id]) return;
    seen[id] = true;
    ids.push(id);
  });
  return ids;
}
function fitImage(img) {
  var w = img.naturalWidth || img.width, h = img.naturalHeight || img.height;
  if (!w || !h) return;
  var scale = Math.min(1, 160 / w, 120 / h);
  img.style.width = Math.floor(w * scale) + 'px';
  img.style.height = Math.floor(h * scale) + 'px';
  img.setAttribute('width', Math.floor(w * scale));
  img.setAttribute('height', Math.floor(h * scale));
}
function noteItem(id) {
  var item = noteMap[id].cloneNode(true);
  removeAll(item, '.pagebreak');
  removeAll(item, '.footnote-backref');
  var imgs = item.querySelectorAll('img');
  for (var i = 0; i < imgs.length; i++) fitImage(imgs[i]);
  item.setAttribute('value', id.substring(3));
  item.removeAttribute('id');
  return item;
}
function syncNotes(page) {
  var body = bodyOf(page), notes = notesOf(page), list = notes.firstChild;
  var ids = referencedIds(body);
  page.nivraMeasure = null;
  // The same notes as last time: the list and its measures stand. Building
  // them again after every block is what made long sheets slow.
  var key = ids.join(' ');
  if (page.nivraNoteKey === key) return ids.length;
  page.nivraNoteKey = key;
  // The notes listed before in the same places stay (their layout with
  // them); a note with a picture is built again, as its picture is fitted
  // when built.
  var listed = page.nivraNoteIds || [], keep = 0;
  while (keep < listed.length && keep < ids.length && listed[keep] === ids[keep]
         && !list.childNodes[keep].querySelector('img')) keep++;
  page.nivraNoteIds = ids;
  while (list.childNodes.length > keep) list.removeChild(list.lastChild);
  body.style.paddingBottom = '0px';
  for (var i = keep; i < ids.length; i++) list.appendChild(noteItem(ids[i]));
  if (ids.length > 0) {
    notes.style.display = '';
    // The same notes have the same height on this page: trying a block and
    // taking it out again needs no new measure of the notes (pictures
    // aside, which are fitted when built).
    var heights = page.nivraNoteHeights || (page.nivraNoteHeights = {});
    var h = heights[key];
    if (h === undefined) {
      h = notes.getBoundingClientRect().height;
      if (!list.querySelector('img')) heights[key] = h;
      // Read in the same layout: neither the notes' top nor the body's
      // bottom padding moves the blocks of the body or changes the notes'
      // height.
      page.nivraMeasure = {bottom: bodyContentBottom(page), limit: Math.max(0, NOTE_BOTTOM - h + GAP_TOLERANCE)};
    }
    notes.style.top = Math.max(0, NOTE_BOTTOM - h) + 'px';
    body.style.paddingBottom = (h + 12) + 'px';
  } else {
    notes.style.display = 'none';
  }
  return ids.length;
}
function bodyContentBottom(page) {
  var body = bodyOf(page), top = body.getBoundingClientRect().top, bottom = 0;
  for (var c = body.firstElementChild; c; c = c.nextElementSibling)
    bottom = Math.max(bottom, c.getBoundingClientRect().bottom - top);
  return bottom;
}
function bodyLimit(page) {
  var notes = notesOf(page);
  if (notes.style.display !== 'none')
    return Math.max(0, NOTE_BOTTOM - notes.getBoundingClientRect().height + GAP_TOLERANCE);
  return NOTE_BOTTOM + BODY_TOLERANCE;
}
// The notes synced, then the body's content bottom and its limit.
function measure(page) {
  syncNotes(page);
  return page.nivraMeasure || {bottom: bodyContentBottom(page), limit: bodyLimit(page)};
}
function overflows(page) {
  var m = measure(page);
  return m.bottom > m.limit;
}
function fitsCandidate(page, node) {
  var body = bodyOf(page);
  body.appendChild(node);
  var over = overflows(page);
  body.removeChild(node);
  syncNotes(page);
  return !over;
}
function isHeading(n) { return n && n.nodeType === 1 && /^H[1-6]$/.test(n.tagName); }
function shouldMoveHeading(page, node, next) {
  if (!isHeading(node) || bodyOf(page).childNodes.length <= 1 || !next) return false;
  if (isBlankText(next) || isBlankParagraph(next) || hasClass(next, 'pagebreak')) return false;
  if (fitsCandidate(page, next)) return false;
  return !splitNodeToFit(page, next);
}

// Lists.
function listStart(list) {
  var s = parseInt(list.getAttribute('start'), 10);
  return isNaN(s) ? 1 : s;
}
function listPart(list, from, to) {
  var part = list.cloneNode(false);
  for (var i = from; i < to; i++) part.appendChild(list.children[i].cloneNode(true));
  if (list.tagName === 'OL' && from > 0) part.setAttribute('start', listStart(list) + from);
  return part;
}
function ancestorsHead(chain, inner) {
  var part = inner;
  for (var i = chain.length - 1; i >= 0; i--) {
    var outer = listPart(chain[i].list, 0, chain[i].index);
    if (part) outer.appendChild(part);
    part = outer;
  }
  return part;
}
function ancestorsTail(chain, inner) {
  var part = inner;
  for (var i = chain.length - 1; i >= 0; i--) {
    var list = chain[i].list, outer = list.cloneNode(false);
    if (part) outer.appendChild(part);
    for (var k = chain[i].index + 1; k < list.children.length; k++)
      outer.appendChild(list.children[k].cloneNode(true));
    if (list.tagName === 'OL') {
      var first = part ? chain[i].index : chain[i].index + 1;
      if (first > 0) outer.setAttribute('start', listStart(list) + first);
    }
    part = outer.children.length ? outer : null;
  }
  return part;
}
function fitsNode(page, node) {
  var body = bodyOf(page);
  body.appendChild(node);
  var ok = !overflows(page);
  body.removeChild(node);
  syncNotes(page);
  return ok;
}
function splitList(page, list, chain) {
  if (!list || list.nodeType !== 1 || (list.tagName !== 'OL' && list.tagName !== 'UL')) return null;
  var total = list.children.length;
  if (chain.length > 0 && fitsNode(page, ancestorsHead(chain, listPart(list, 0, total)))) {
    var tail = ancestorsTail(chain, null);
    return tail ? {head: ancestorsHead(chain, listPart(list, 0, total)), tail: tail} : null;
  }
  if (total < 2) return null;
  var lo = 1, hi = total - 1, best = 0;
  while (lo <= hi) {
    var mid = Math.floor((lo + hi) / 2);
    if (fitsNode(page, ancestorsHead(chain, listPart(list, 0, mid)))) { best = mid; lo = mid + 1; }
    else hi = mid - 1;
  }
  if (best < total) {
    var child = list.children[best];
    if (child.tagName === 'OL' || child.tagName === 'UL') {
      var nested = splitList(page, child, chain.concat([{list: list, index: best}]));
      if (nested) return nested;
    }
  }
  if (best === 0 || best === total) return null;
  return {head: ancestorsHead(chain, listPart(list, 0, best)),
          tail: ancestorsTail(chain, listPart(list, best, total))};
}

// Tables.
function splitTable(page, node) {
  var table = null;
  if (node.nodeType !== 1) return null;
  if (node.tagName === 'TABLE') table = node;
  else {
    var found = node.querySelectorAll('table');
    if (found.length !== 1) return null;
    table = found[0];
  }
  var rows = Array.prototype.slice.call(table.rows);
  if (rows.length < 2) return null;
  function part(from, to) {
    var t = table.cloneNode(false), body = document.createElement('tbody');
    for (var i = from; i < to; i++) body.appendChild(rows[i].cloneNode(true));
    t.appendChild(body);
    if (node === table) return t;
    var wrap = node.cloneNode(false);
    wrap.appendChild(t);
    return wrap;
  }
  var lo = 1, hi = rows.length - 1, best = 0;
  while (lo <= hi) {
    var mid = Math.floor((lo + hi) / 2);
    var candidate = part(0, mid), b = bodyOf(page);
    b.appendChild(candidate);
    var m = measure(page);
    var ok = m.bottom <= m.limit + 8;
    b.removeChild(candidate);
    syncNotes(page);
    if (ok) { best = mid; lo = mid + 1; } else hi = mid - 1;
  }
  if (best === 0 || best === rows.length) return null;
  return {head: part(0, best), tail: part(best, rows.length)};
}

// Paragraphs.
function textCopy(node, start, end) {
  var pos = 0;
  function walk(n) {
    if (n.nodeType === 3) {
      var s = n.nodeValue, a = Math.max(start, pos), b = Math.min(end, pos + s.length);
      pos += s.length;
      return a < b ? document.createTextNode(s.substring(a - (pos - s.length), b - (pos - s.length))) : null;
    }
    if (n.nodeType !== 1) return null;
    if (hasClass(n, 'footnote-ref')) {
      var len = n.textContent.length, from = pos;
      pos += len;
      return from >= start && from + len <= end ? n.cloneNode(true) : null;
    }
    var copy = n.cloneNode(false), any = false;
    for (var c = n.firstChild; c; c = c.nextSibling) {
      var part = walk(c);
      if (part) { copy.appendChild(part); any = true; }
    }
    return any ? copy : null;
  }
  return walk(node);
}
function referenceRanges(p) {
  var ranges = [], pos = 0;
  function walk(n) {
    if (n.nodeType === 3) { pos += n.nodeValue.length; return; }
    if (n.nodeType !== 1) return;
    if (hasClass(n, 'footnote-ref')) {
      ranges.push({start: pos, end: pos + n.textContent.length});
      pos += n.textContent.length;
      return;
    }
    for (var c = n.firstChild; c; c = c.nextSibling) walk(c);
  }
  for (var c = p.firstChild; c; c = c.nextSibling) walk(c);
  return ranges;
}
function splitParagraph(page, p) {
  if (p.nodeType !== 1 || p.tagName !== 'P' || p.querySelector('img,table,pre,ul,ol,br')) return null;
  var total = p.textContent.length;
  if (total < 40) return null;
  var ranges = referenceRanges(p);
  function avoidAtomicBreak(limit) {
    for (var i = 0; i < ranges.length; i++) {
      var r = ranges[i];
      if (r.start < limit && limit < r.end) {
        if (r.start === 0) return Math.min(r.end, total - 1);
        if (r.end >= total) return r.start;
        return (limit - r.start < r.end - limit) ? r.start : r.end;
      }
    }
    return Math.max(1, Math.min(total - 1, limit));
  }
  function adjustBreak(limit) {
    var text = p.textContent, floor = Math.max(1, Math.floor(limit * 0.65));
    for (var i = limit; i > floor; i--)
      if (/\s/.test(text.charAt(i - 1)) || '\uFF0C\u3002\uFF1B\u3001,.!?;:'.indexOf(text.charAt(i - 1)) >= 0)
        return i;
    return limit;
  }
  // The bounds move by the unadjusted midpoint: a midpoint moved out of a
  // reference could otherwise leave them where they were, for ever.
  var lo = 1, hi = total - 1, best = 0;
  while (lo <= hi) {
    var raw = Math.floor((lo + hi) / 2), mid = avoidAtomicBreak(raw);
    var head = textCopy(p, 0, mid);
    if (head && fitsNode(page, head)) { best = Math.max(best, mid); lo = raw + 1; } else hi = raw - 1;
  }
  best = avoidAtomicBreak(adjustBreak(best));
  var minSide = Math.min(18, Math.max(6, Math.floor(total * 0.2)));
  if (best <= 0 || best >= total || best < minSide || total - best < minSide) return null;
  var h = textCopy(p, 0, best), t = textCopy(p, best, total);
  if (!h || !t || !/\S/.test(h.textContent) || !/\S/.test(t.textContent)) return null;
  return {head: h, tail: t};
}
function splitNodeToFit(page, node) {
  return splitList(page, node, []) || splitTable(page, node) || splitParagraph(page, node);
}

// Blocks the main loop only appends while they fit: no heading (which may
// move on with the next block), page break or skipped blank.
function isSkipped(n) {
  return isBlankText(n) || isBlankParagraph(n) || hasClass(n, 'nivra-pdf-image-pagebreak');
}
function isPlainBlock(n) {
  return n.nodeType === 1 && !isHeading(n) && !hasClass(n, 'pagebreak') && !isSkipped(n);
}
// Appends the plain blocks from source[from] on that fit, as the loop would
// one by one: a page's content only grows and its notes only lengthen as
// blocks are added, so the blocks that fit are the longest run that fits
// as a whole, found by measuring runs. Returns where the loop goes on: a
// block that did not fit there, or the first one not tried.
function placeRun(page, from) {
  var body = bodyOf(page), picked = [], end = from;
  for (; end < source.length && picked.length < batchGuess; end++) {
    if (isSkipped(source[end])) continue;
    if (!isPlainBlock(source[end])) break;
    picked.push(end);
  }
  if (picked.length < 2) return from;
  function append(count) {
    for (var i = 0; i < count; i++) body.appendChild(source[picked[i]]);
  }
  function remove(count) {
    for (var i = count - 1; i >= 0; i--) body.removeChild(source[picked[i]]);
    syncNotes(page);
  }
  function fits(count) {
    append(count);
    var ok = !overflows(page);
    remove(count);
    return ok;
  }
  append(picked.length);
  // overflows() has synced the notes of this very body.
  if (!overflows(page)) return end;
  remove(picked.length);
  // Most often one block fewer; else the longest run that fits.
  var lo = 0, hi = picked.length - 1;
  if (fits(hi)) lo = hi;
  else hi--;
  while (lo < hi) {
    var mid = Math.ceil((lo + hi) / 2);
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  if (lo === 0) return from;
  append(lo);
  syncNotes(page);
  return picked[lo];
}

function run() {
  root = document.querySelector('.page');
  var footnotes = root ? root.querySelector('section.footnotes') : null;
  if (!root || !footnotes) { markReady(); return; }
  for (var t = root.parentNode; t; t = t.parentNode) {
    if (t.tagName === 'TABLE') {
      if (t.parentNode) { t.parentNode.insertBefore(root, t); t.parentNode.removeChild(t); }
      break;
    }
  }
  var refs = root.querySelectorAll(".footnote-ref a[href^='#fn-']");
  if (refs.length === 0) { markReady(); return; }
  noteMap = {};
  var items = footnotes.querySelectorAll('li[id]');
  for (var i = 0; i < items.length; i++) noteMap[items[i].id] = items[i];
  var images = root.querySelectorAll('img');
  for (var k = 0; k < images.length; k++) {
    if (!images[k].complete) {
      var waits = window.__nivraPdfImageWaits || 0;
      window.__nivraPdfImageWaits = waits + 1;
      if (waits < 40) { setTimeout(start, 50); return; }
      break;
    }
  }
  source = [];
  batchGuess = 0;
  while (root.firstChild) {
    var child = root.firstChild;
    root.removeChild(child);
    if (child === footnotes) continue;
    removeAll(child, '.pagebreak');
    if (!isBlankParagraph(child)) source.push(child);
  }
  root.classList.add('nivra-pdf-footnote-layout');
  var current = newPage();
  function startPage() { syncNotes(current); current = newPage(); }
  // The block a run stopped at goes the one-by-one way.
  var runStop = -1;
  for (var n = 0; n < source.length; n++) {
    var node = source[n], body = bodyOf(current);
    if (n !== runStop && batchGuess > 1 && isPlainBlock(node)) {
      var next = placeRun(current, n);
      runStop = next;
      if (next > n) {
        n = next - 1;
        continue;
      }
    }
    if (isBlankText(node) || isBlankParagraph(node) || hasClass(node, 'nivra-pdf-image-pagebreak')) continue;
    if (hasClass(node, 'pagebreak')) {
      if (body.childNodes.length > 0) startPage();
      continue;
    }
    body.appendChild(node);
    // overflows() has just synced the notes of this very body.
    if (!overflows(current)) {
      if (shouldMoveHeading(current, node, source[n + 1])) {
        body.removeChild(node);
        syncNotes(current);
        current = newPage();
        bodyOf(current).appendChild(node);
        syncNotes(current);
      }
      continue;
    }
    body.removeChild(node);
    var split = splitNodeToFit(current, node);
    if (split) {
      body.appendChild(split.head);
      syncNotes(current);
      source.splice(n + 1, 0, split.tail);
      current = newPage();
      continue;
    }
    if (body.childNodes.length > 0) {
      syncNotes(current);
      current = newPage();
      bodyOf(current).appendChild(node);
      if (overflows(current)) {
        bodyOf(current).removeChild(node);
        var again = splitNodeToFit(current, node);
        if (again) {
          bodyOf(current).appendChild(again.head);
          syncNotes(current);
          source.splice(n + 1, 0, again.tail);
          current = newPage();
        } else {
          bodyOf(current).appendChild(node);
          syncNotes(current);
        }
      }
      continue;
    }
    body.appendChild(node);
    syncNotes(current);
  }
  syncNotes(current);
  if (bodyOf(current).childNodes.length === 0 && root.children.length > 1) root.removeChild(current);
  for (var p = root.firstElementChild; p; p = p.nextElementSibling) p.style.display = '';
  // The notes now stand as copies at the foot of their pages, so the
  // references point nowhere; printed as links, each would cost the print
  // engine time on every page of a long sheet.
  var laidOut = root.querySelectorAll("a[href^='#fn-']");
  for (var i = 0; i < laidOut.length; i++) {
    if (!document.getElementById(laidOut[i].getAttribute('href').substring(1))) laidOut[i].removeAttribute('href');
  }
  markReady();
}
function start() {
  try { run(); } catch (e) { markReady(); }
}
if (document.readyState === 'complete') start();
else window.addEventListener('load', start);
})();
