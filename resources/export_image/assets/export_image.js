/* The picture export page: lays out the sheets in the chosen template and
   hands every picture to the program as a JPEG. Runs as a plain script from
   a local file; talks to the program only through the bridge's postMessage. */
(function () {
  'use strict';
  if (window.nivraExportImagePage) return;
  window.nivraExportImagePage = true;

  var TEXTS = {
    en: {
      full: 'Long image', cards: 'Cards', template: 'Template', font: 'Font', font_size: 'Font size',
      width: 'Width', pagination: 'Auto pagination', color: 'Colour', platform: 'Size', pagenum: 'Page numbers',
      cover: 'Cover', title_font: 'Title font', title_size: 'Title size', body_font: 'Body font',
      body_size: 'Body size', cover_font: 'Cover font', cover_size: 'Cover size', export: 'Export',
      exporting: 'Exporting… {n}', empty: 'Nothing to export.', full_t: ['Plain', 'Paper', 'Night'],
      cards_t: ['Clean', 'Framed', 'Banner'], narrow: 'Narrow', normal: 'Normal', wide: 'Wide'
    },
    zh: {
      full: '长图', cards: '卡片', template: '模板', font: '字体', font_size: '字号', width: '宽度',
      pagination: '自动分页', color: '颜色', platform: '尺寸', pagenum: '页码', cover: '封面',
      title_font: '标题字体', title_size: '标题字号', body_font: '正文字体', body_size: '正文字号',
      cover_font: '封面字体', cover_size: '封面字号', export: '导出', exporting: '正在导出… {n}',
      empty: '没有可导出的内容。', full_t: ['简洁', '纸张', '夜间'], cards_t: ['清爽', '边框', '横幅'],
      narrow: '窄', normal: '标准', wide: '宽'
    }
  };
  var WIDTHS = [480, 600, 760];
  var FULL_SIZES = [14, 15, 16, 17, 18, 20];
  var CARD_COLORS = [
    { bg: '#ffffff', fg: '#24262b', muted: '#80838b', rule: '#e4e5e9', accent: '#3b6fd8' },
    { bg: '#fbf3e4', fg: '#3f3527', muted: '#917f66', rule: '#eadcc2', accent: '#b2622f' },
    { bg: '#e9f3ec', fg: '#223229', muted: '#6c8374', rule: '#cfe1d4', accent: '#2f8a57' },
    { bg: '#20232a', fg: '#e6e7eb', muted: '#979ca8', rule: '#3a3e48', accent: '#f2b84b' }
  ];
  var PLATFORMS = { '3:4': [360, 480], '1:1': [400, 400], '9:16': [360, 640] };
  var SCALE = 2;
  var JPEG_QUALITY = 0.92;

  var data = null;
  var fonts = [];
  var exporting = false;
  var cancelled = false;
  var state = {
    mode: 'full', fullTemplate: 0, fullFont: '', fullFontSize: 16, fullWidth: 600, fullForceNoPagination: false,
    cardsTemplate: 0, cardsColor: 0, cardsPlatform: '3:4', cardsPagenum: true, cardsShowCover: true,
    cardsTitleFont: '', cardsTitleSize: 22, cardsBodyFont: '', cardsBodySize: 15, cardsCoverFont: '',
    cardsCoverSize: 30
  };

  function post(message) {
    try {
      if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(message);
      else if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nivra)
        window.webkit.messageHandlers.nivra.postMessage(message);
    } catch (e) { /* nothing to tell */ }
  }
  function t(key) {
    var lang = data && data.lang === 'zh' ? 'zh' : 'en';
    return TEXTS[lang][key];
  }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function toInt(v, def) {
    var n = parseInt(v, 10);
    return isFinite(n) ? n : def;
  }
  function toBool(v, def) {
    if (v === true || v === 'true') return true;
    if (v === false || v === 'false') return false;
    return def;
  }
  function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }

  // ---- remembered settings ----
  function restoreState(saved) {
    if (!saved || typeof saved !== 'object') return;
    if (saved.mode === 'full' || saved.mode === 'cards') state.mode = saved.mode;
    state.fullTemplate = clamp(toInt(saved.fullTemplate, state.fullTemplate), 0, 2);
    state.cardsTemplate = clamp(toInt(saved.cardsTemplate, state.cardsTemplate), 0, 2);
    state.cardsColor = clamp(toInt(saved.cardsColor, state.cardsColor), 0, CARD_COLORS.length - 1);
    if (PLATFORMS.hasOwnProperty(saved.cardsPlatform)) state.cardsPlatform = saved.cardsPlatform;
    ['fullFontSize', 'cardsTitleSize', 'cardsBodySize', 'cardsCoverSize'].forEach(function (k) {
      state[k] = clamp(toInt(saved[k], state[k]), 10, 60);
    });
    var w = toInt(saved.fullWidth, state.fullWidth);
    if (WIDTHS.indexOf(w) >= 0) state.fullWidth = w;
    ['fullForceNoPagination', 'cardsPagenum', 'cardsShowCover'].forEach(function (k) {
      state[k] = toBool(saved[k], state[k]);
    });
    ['fullFont', 'cardsTitleFont', 'cardsBodyFont', 'cardsCoverFont'].forEach(function (k) {
      if (typeof saved[k] === 'string') state[k] = saved[k];
    });
  }
  function stateChanged() {
    var m = { action: 'nivra-export-image-state-changed' };
    Object.keys(state).forEach(function (k) { m[k] = state[k]; });
    post(m);
  }

  // ---- fonts ----
  function fontFamily(name) {
    for (var i = 0; i < fonts.length; i++) if (fonts[i].name === name) return fonts[i].family;
    return fonts.length ? fonts[0].family : 'Open Sans';
  }
  function loadFonts(list) {
    fonts = [];
    var loads = [];
    (Array.isArray(list) ? list : []).forEach(function (f, i) {
      if (!f || typeof f.name !== 'string') return;
      var entry = { name: f.name, family: String(f.font_name || f.name) };
      if (typeof f.font_url === 'string' && /^export-fonts\/[A-Za-z0-9_.-]+$/.test(f.font_url)) {
        entry.family = 'nivra-export-font-' + i;
        try {
          var face = new FontFace(entry.family, 'url("' + f.font_url + '")');
          document.fonts.add(face);
          loads.push(face.load().catch(function () { entry.family = String(f.font_name || f.name); }));
        } catch (e) { entry.family = String(f.font_name || f.name); }
      }
      fonts.push(entry);
    });
    if (!fonts.length) fonts.push({ name: 'Default', family: 'Open Sans' });
    return Promise.all(loads);
  }

  // ---- the sheet HTML, made harmless before it reaches the page ----
  var DROP_TAGS = { SCRIPT: 1, STYLE: 1, LINK: 1, META: 1, IFRAME: 1, FRAME: 1, OBJECT: 1, EMBED: 1, FORM: 1,
    INPUT: 1, BUTTON: 1, TEXTAREA: 1, SELECT: 1, BASE: 1, SVG: 1, MATH: 1, VIDEO: 1, AUDIO: 1, SOURCE: 1, TEMPLATE: 1 };
  function cleanTree(root) {
    var all = root.querySelectorAll('*');
    for (var i = all.length - 1; i >= 0; i--) {
      var node = all[i];
      if (DROP_TAGS[node.tagName.toUpperCase()]) { node.remove(); continue; }
      for (var j = node.attributes.length - 1; j >= 0; j--) {
        var a = node.attributes[j];
        var name = a.name.toLowerCase();
        if (name.indexOf('on') === 0 || name === 'href' || name === 'srcset' || name === 'xlink:href' ||
            name === 'action' || name === 'formaction' || name === 'background' || name === 'style' ||
            (name === 'src' && !(node.tagName === 'IMG' && /^data:image\/[a-z+.-]+;base64,/i.test(a.value))))
          node.removeAttribute(a.name);
      }
    }
  }
  function articleBody(html) {
    // An inert document: nothing in it loads or runs until it is clean.
    var doc = new DOMParser().parseFromString(String(html || ''), 'text/html');
    var body = doc.body || doc.createElement('body');
    cleanTree(body);
    var box = el('div', 'body');
    while (body.firstChild) box.appendChild(document.adoptNode(body.firstChild));
    return box;
  }

  // ---- laying out ----
  function author() {
    var box = el('div', 'by');
    if (data && toBool(data.show_avatar_when_export, false) && /^data:image\/[a-z+.-]+;base64,/i.test(data.user_avatar || '')) {
      var img = el('img', 'avatar');
      img.src = data.user_avatar;
      box.appendChild(img);
    }
    if (data && data.username) box.appendChild(el('span', '', data.username));
    return box;
  }
  function footer() {
    var f = el('div', 'foot');
    var by = author();
    while (by.firstChild) f.appendChild(by.firstChild);
    f.appendChild(el('span', 'grow'));
    if (data && data.footer_text) f.appendChild(el('span', '', data.footer_text));
    return f;
  }
  function sheetShell(kind) {
    var s = el('div', 'sheet ' + kind);
    if (kind === 'full') {
      s.classList.add('t' + state.fullTemplate);
      s.style.width = state.fullWidth + 'px';
      s.style.setProperty('--body-font', '"' + fontFamily(state.fullFont) + '"');
      s.style.setProperty('--body-size', state.fullFontSize + 'px');
    } else {
      var c = CARD_COLORS[state.cardsColor] || CARD_COLORS[0];
      var size = PLATFORMS[state.cardsPlatform] || PLATFORMS['3:4'];
      s.classList.add('t' + state.cardsTemplate);
      s.style.width = size[0] + 'px';
      s.style.height = size[1] + 'px';
      s.style.setProperty('--card-bg', c.bg);
      s.style.setProperty('--card-fg', c.fg);
      s.style.setProperty('--card-muted', c.muted);
      s.style.setProperty('--card-rule', c.rule);
      s.style.setProperty('--card-accent', c.accent);
      s.style.setProperty('--body-font', '"' + fontFamily(state.cardsBodyFont) + '"');
      s.style.setProperty('--body-size', state.cardsBodySize + 'px');
      s.style.setProperty('--title-font', '"' + fontFamily(state.cardsTitleFont) + '"');
      s.style.setProperty('--cover-font', '"' + fontFamily(state.cardsCoverFont) + '"');
      s.style.setProperty('--cover-size', state.cardsCoverSize + 'px');
    }
    return s;
  }
  // The sheet's first line, when it is the title, is not shown twice: a
  // heading names the sheet itself (true); a plain first line gives way to
  // the title drawn above it (removed, false).
  function takeOwnTitle(body, title) {
    var first = body.firstElementChild;
    if (!first || first.textContent.trim() !== String(title || '').trim()) return false;
    if (/^H[1-6]$/.test(first.tagName)) return true;
    body.removeChild(first);
    return false;
  }
  function titleBlock(title, size) {
    var h = el('div', 'head');
    var h1 = el('h1', '', title || '');
    if (size) h1.style.fontSize = size + 'px';
    h.appendChild(h1);
    return h;
  }

  // Splits the article's blocks into pages of at most `room` pixels; a block
  // taller than a page gets a page of its own.
  function splitBlocks(blocks, room, firstRoom) {
    var pages = [];
    var cur = [];
    var used = 0;
    var limit = firstRoom;
    blocks.forEach(function (b) {
      if (cur.length && used + b.h > limit) {
        pages.push(cur);
        cur = [];
        used = 0;
        limit = room;
      }
      cur.push(b.node);
      used += b.h;
    });
    if (cur.length || !pages.length) pages.push(cur);
    return pages;
  }
  function measureBlocks(shell, body, work) {
    shell.appendChild(body);
    work.appendChild(shell);
    var out = [];
    var kids = Array.prototype.slice.call(body.children);
    for (var i = 0; i < kids.length; i++) {
      var r = kids[i].getBoundingClientRect();
      var next = i + 1 < kids.length ? kids[i + 1].getBoundingClientRect().top : null;
      var h = next !== null ? next - r.top : r.height + parseFloat(getComputedStyle(kids[i]).marginBottom || '0');
      out.push({ node: kids[i], h: Math.max(1, h) });
    }
    shell.remove();
    return out;
  }

  // The pages of one article as elements ready to draw.
  function layoutArticle(article, work) {
    var pages = [];
    var title = String(article.title || '');
    if (state.mode === 'full') {
      var whole = sheetShell('full');
      var body = articleBody(article.html);
      var ownTitle = takeOwnTitle(body, title);
      if (!ownTitle) whole.appendChild(titleBlock(title));
      if (state.fullForceNoPagination) {
        whole.appendChild(body);
        whole.appendChild(footer());
        return [whole];
      }
      var pageH = Math.round(state.fullWidth * 16 / 9);
      var headH = 0;
      if (!ownTitle) {
        var probe = sheetShell('full');
        probe.appendChild(titleBlock(title));
        work.appendChild(probe);
        headH = probe.getBoundingClientRect().height;
        probe.remove();
      }
      var blocks = measureBlocks(sheetShell('full'), body, work);
      var chrome = 80 + 60;
      var groups = splitBlocks(blocks, pageH - chrome, pageH - chrome - headH);
      groups.forEach(function (nodes, i) {
        var p = sheetShell('full');
        // Pages followed by another keep the page height; the last one ends
        // with its text, so a short sheet is no tall, mostly blank picture.
        if (i < groups.length - 1) p.style.minHeight = pageH + 'px';
        if (i === 0 && !ownTitle) p.appendChild(titleBlock(title));
        var b = el('div', 'body');
        nodes.forEach(function (n) { b.appendChild(n); });
        p.appendChild(b);
        if (i === groups.length - 1) p.appendChild(footer());
        pages.push(p);
      });
      return pages;
    }
    var size = PLATFORMS[state.cardsPlatform] || PLATFORMS['3:4'];
    if (state.cardsShowCover) {
      var cover = sheetShell('card');
      cover.classList.add('cover');
      cover.appendChild(el('h1', '', title));
      cover.appendChild(author());
      pages.push(cover);
    }
    var room = size[1] - 34 - 40 - 20;
    var cbody = articleBody(article.html);
    // With a cover the title is there; without, the sheet's heading or ours.
    var ownCardTitle = takeOwnTitle(cbody, title);
    var cardTitle = !state.cardsShowCover && !ownCardTitle;
    if (state.cardsShowCover && ownCardTitle) cbody.removeChild(cbody.firstElementChild);
    var cblocks = measureBlocks(sheetShell('card'), cbody, work);
    var probe2 = sheetShell('card');
    probe2.style.height = 'auto';
    probe2.appendChild(titleBlock(title, state.cardsTitleSize));
    work.appendChild(probe2);
    var headH2 = cardTitle ? probe2.getBoundingClientRect().height : 0;
    probe2.remove();
    var groups2 = splitBlocks(cblocks, room, room - headH2);
    groups2.forEach(function (nodes, i) {
      var p = sheetShell('card');
      if (i === 0 && cardTitle) p.appendChild(titleBlock(title, state.cardsTitleSize));
      var b = el('div', 'body');
      nodes.forEach(function (n) { b.appendChild(n); });
      p.appendChild(b);
      pages.push(p);
    });
    if (state.cardsPagenum) {
      pages.forEach(function (p, i) { p.appendChild(el('div', 'pagenum', (i + 1) + '/' + pages.length)); });
    }
    return pages;
  }

  // ---- the panel ----
  function chips(cap, items, current, onPick, swatches) {
    var row = el('div', 'row');
    row.appendChild(el('label', 'cap', cap));
    var box = el('div', 'chips');
    items.forEach(function (item) {
      var b = el('button', swatches ? 'swatch' : '', swatches ? '' : item.label);
      b.type = 'button';
      if (swatches) b.style.background = item.color;
      if (item.value === current) b.classList.add('on');
      b.addEventListener('click', function () { onPick(item.value); });
      box.appendChild(b);
    });
    row.appendChild(box);
    return row;
  }
  function select(cap, items, current, onPick) {
    var row = el('div', 'row');
    row.appendChild(el('label', 'cap', cap));
    var s = el('select');
    items.forEach(function (item) {
      var o = el('option', '', item.label);
      o.value = String(item.value);
      if (item.value === current) o.selected = true;
      s.appendChild(o);
    });
    s.addEventListener('change', function () {
      var v = s.value;
      items.forEach(function (item) { if (String(item.value) === v) onPick(item.value); });
    });
    row.appendChild(s);
    return row;
  }
  function check(cap, on, onPick) {
    var row = el('div', 'row check');
    var l = el('label');
    var c = el('input');
    c.type = 'checkbox';
    c.checked = !!on;
    c.addEventListener('change', function () { onPick(c.checked); });
    l.appendChild(c);
    l.appendChild(el('span', '', cap));
    row.appendChild(l);
    return row;
  }
  function set(key, value) {
    state[key] = value;
    stateChanged();
    render();
  }
  function sizes(from, to) {
    var out = [];
    for (var i = from; i <= to; i += 2) out.push({ label: String(i), value: i });
    return out;
  }
  function buildPanel() {
    document.getElementById('tab-full').textContent = t('full');
    document.getElementById('tab-cards').textContent = t('cards');
    document.getElementById('export-btn').textContent = t('export');
    ['tab-full', 'tab-cards'].forEach(function (id) {
      var b = document.getElementById(id);
      b.classList.toggle('on', b.getAttribute('data-mode') === state.mode);
    });
    var s = document.getElementById('settings');
    s.textContent = '';
    var fontItems = fonts.map(function (f) { return { label: f.name, value: f.name }; });
    var pick = function (key) { return function (v) { set(key, v); }; };
    var firstFont = fontItems.length ? fontItems[0].value : '';
    var cur = function (key) {
      return fontItems.some(function (f) { return f.value === state[key]; }) ? state[key] : firstFont;
    };
    if (state.mode === 'full') {
      s.appendChild(chips(t('template'), t('full_t').map(function (l, i) { return { label: l, value: i }; }),
                          state.fullTemplate, pick('fullTemplate')));
      s.appendChild(select(t('font'), fontItems, cur('fullFont'), pick('fullFont')));
      s.appendChild(select(t('font_size'), FULL_SIZES.map(function (n) { return { label: String(n), value: n }; }),
                           state.fullFontSize, pick('fullFontSize')));
      s.appendChild(chips(t('width'), [{ label: t('narrow'), value: WIDTHS[0] }, { label: t('normal'), value: WIDTHS[1] },
                                       { label: t('wide'), value: WIDTHS[2] }], state.fullWidth, pick('fullWidth')));
      s.appendChild(check(t('pagination'), !state.fullForceNoPagination, function (on) { set('fullForceNoPagination', !on); }));
    } else {
      s.appendChild(chips(t('template'), t('cards_t').map(function (l, i) { return { label: l, value: i }; }),
                          state.cardsTemplate, pick('cardsTemplate')));
      s.appendChild(chips(t('color'), CARD_COLORS.map(function (c, i) { return { color: c.bg, value: i }; }),
                          state.cardsColor, pick('cardsColor'), true));
      s.appendChild(chips(t('platform'), Object.keys(PLATFORMS).map(function (k) { return { label: k, value: k }; }),
                          state.cardsPlatform, pick('cardsPlatform')));
      s.appendChild(check(t('cover'), state.cardsShowCover, pick('cardsShowCover')));
      s.appendChild(check(t('pagenum'), state.cardsPagenum, pick('cardsPagenum')));
      s.appendChild(select(t('cover_font'), fontItems, cur('cardsCoverFont'), pick('cardsCoverFont')));
      s.appendChild(select(t('cover_size'), sizes(24, 40), state.cardsCoverSize, pick('cardsCoverSize')));
      s.appendChild(select(t('title_font'), fontItems, cur('cardsTitleFont'), pick('cardsTitleFont')));
      s.appendChild(select(t('title_size'), sizes(16, 30), state.cardsTitleSize, pick('cardsTitleSize')));
      s.appendChild(select(t('body_font'), fontItems, cur('cardsBodyFont'), pick('cardsBodyFont')));
      s.appendChild(select(t('body_size'), sizes(12, 20).concat([{ label: '15', value: 15 }]).sort(function (a, b) {
        return a.value - b.value; }), state.cardsBodySize, pick('cardsBodySize')));
    }
  }

  // Every article to draw, with the folder path its pictures go under.
  function jobs() {
    var out = [];
    function walk(items, prefix) {
      (Array.isArray(items) ? items : []).forEach(function (item) {
        if (!item || typeof item !== 'object') return;
        if (item.type === 'folder') {
          var path = prefix + String(item.title || '') + '/';
          walk(item.articles, path);
          walk(item.children, path);
        } else if (item.type === 'article') {
          out.push({ article: item, prefix: prefix });
        }
      });
    }
    walk(data && data.articles, '');
    return out;
  }

  function render() {
    buildPanel();
    var preview = document.getElementById('preview');
    preview.textContent = '';
    var list = jobs();
    var btn = document.getElementById('export-btn');
    btn.disabled = !list.length;
    if (!list.length) {
      preview.appendChild(el('div', 'empty', t('empty')));
      return;
    }
    var work = document.getElementById('work');
    var pages = layoutArticle(list[0].article, work);
    pages.slice(0, 6).forEach(function (p) { preview.appendChild(p); });
  }

  function setBusy(text) {
    var b = document.getElementById('busy');
    if (text === null) { b.hidden = true; return; }
    document.getElementById('busy-text').textContent = text;
    b.hidden = false;
  }

  function draw(page, work) {
    work.appendChild(page);
    var bg = getComputedStyle(page).backgroundColor || '#ffffff';
    return window.html2canvas(page, {
      scale: SCALE, backgroundColor: bg, logging: false, useCORS: false, allowTaint: false,
      imageTimeout: 5000, removeContainer: true,
      // The window's own parts need no copy in the renderer's clone.
      ignoreElements: function (node) {
        return node.id === 'panel' || node.id === 'preview-wrap' || node.id === 'busy';
      }
    }).then(function (canvas) {
      page.remove();
      return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
    }, function (e) {
      page.remove();
      throw e;
    });
  }

  function runExport() {
    var work = document.getElementById('work');
    var list = jobs();
    var count = 0;
    var chain = document.fonts && document.fonts.ready ? document.fonts.ready.then(function () {}) : Promise.resolve();
    list.forEach(function (job) {
      chain = chain.then(function () {
        if (cancelled) return;
        var pages = layoutArticle(job.article, work);
        var base = job.prefix + (String(job.article.title || '').trim() || 'Nivra_Export');
        var step = Promise.resolve();
        pages.forEach(function (page, i) {
          step = step.then(function () {
            if (cancelled) return;
            setBusy(t('exporting').replace('{n}', String(++count)));
            return draw(page, work).then(function (url) {
              if (cancelled) return;
              var name = pages.length > 1 ? base + '_' + (i + 1) + '.jpeg' : base + '.jpeg';
              post({ action: 'nivra-export-image-save', base64: url, fileName: name });
            });
          });
        });
        return step;
      });
    });
    return chain;
  }

  window.nivraStartExport = function () {
    if (exporting || !data) return;
    exporting = true;
    cancelled = false;
    runExport().catch(function (e) {
      post({ action: 'log', message: String(e && e.message || e) });
    }).then(function () {
      exporting = false;
      setBusy(null);
      if (!cancelled) post({ action: 'nivra-export-image-finished' });
    });
  };
  window.nivraCancelExport = function () {
    cancelled = true;
    setBusy(null);
  };
  window.nivraUpdateData = function (next) {
    if (!next || typeof next !== 'object') return Promise.resolve();
    data = next;
    return loadFonts(data.export_fonts).then(render, render);
  };
  window.nivraUpdateTheme = function (theme) {
    document.documentElement.className = String(theme || 'light').replace(/[^A-Za-z0-9_-]/g, '');
  };

  function start() {
    if (typeof window.html2canvas !== 'function') {
      post({ action: 'nivra-export-image-error', href: location.href, message: 'renderer missing' });
      return;
    }
    document.getElementById('tab-full').addEventListener('click', function () { set('mode', 'full'); });
    document.getElementById('tab-cards').addEventListener('click', function () { set('mode', 'cards'); });
    document.getElementById('export-btn').addEventListener('click', function () {
      if (!exporting) post({ action: 'nivra-export-image-request-dialog' });
    });
    fetch('/data.json').then(function (r) { return r.json(); }).then(function (d) {
      data = d && typeof d === 'object' ? d : {};
      window.nivraUpdateTheme(data.theme);
      document.documentElement.lang = data.lang === 'zh' ? 'zh' : 'en';
      restoreState(data.export_image_state);
      return loadFonts(data.export_fonts);
    }).then(function () {
      render();
      post({ action: 'nivra-export-image-ready', href: location.href });
    }).catch(function (e) {
      post({ action: 'nivra-export-image-error', href: location.href, message: String(e && e.message || e) });
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
