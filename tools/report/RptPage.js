// seqchk-report's page: the lists drawn from the rows in D, a page of rows
// at a time, so that fifty thousand findings load and sort at once. Printing
// draws every row. A row names its texts by their index into D.s; texts go
// into the page through esc() only.
(function () {
  'use strict';
  var PAGE = 100;
  var KIND = {};
  D.kinds.forEach(function (k) { KIND[k[0]] = {word: k[1], keys: k[2]}; });
  var FNRS = D.fnrs, S = D.s, low = null, rank = null;
  // A row names its scope by its index into D.sc; here it gets the scope's
  // five texts (kind and keys) as its first fields back.
  ['f', 'o', 'gf', 'go'].forEach(function (k) {
    D[k] = D[k].map(function (r) { return D.sc[r[0]].concat(r.slice(1)); });
  });
  // The texts in lower case (for the filters) and their places in sort order.
  function lower() { return low || (low = S.map(function (t) { return t.toLowerCase(); })); }
  function ranks() {
    if (rank) return rank;
    var by = S.map(function (t, i) { return i; }).sort(function (a, b) { return S[a] < S[b] ? -1 : S[a] > S[b] ? 1 : 0; });
    rank = new Array(S.length);
    by.forEach(function (t, i) { rank[t] = i; });
    return rank;
  }

  function esc(s) {
    return String(s).replace(/[&<>"']/g, function (c) {
      return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c];
    });
  }
  // A time: seconds before the report time (D.now, on a calendar without
  // daylight-saving steps, as UTC has it); a text when it was no stamp.
  function stamp(t) {
    if (typeof t !== 'number') return esc(t);
    var s = new Date((D.now - t) * 1000).toISOString();
    return s.slice(0, 10) + ' ' + s.slice(11, 19);
  }
  function age(sec) {
    if (typeof sec !== 'number') return '';
    if (sec < 0) return 'after the report time';
    var d = Math.floor(sec / 86400), h = Math.floor(sec / 3600) % 24, m = Math.floor(sec / 60) % 60;
    function two(n) { return (n < 10 ? '0' : '') + n; }
    return d > 0 ? d + ' d ' + two(h) + ' h' : h > 0 ? h + ' h ' + two(m) + ' min' : m + ' min';
  }
  function kindOf(obj) { return KIND[S[obj]] || {word: 'other scope', keys: 4}; }
  function numBadge(n) {
    var c = FNRS.indexOf(n) >= 0 ? 'n' + n : 'nx';
    return '<span class="num ' + c + '">' + n + '</span>';
  }
  // The scope: its kind in words and the keys it has; the others as a dash.
  function scopeCells(r) {
    var k = kindOf(r[0]), h = '<td>' + esc(k.word) + '</td>';
    for (var i = 0; i < 4; ++i) {
      var lo = i === 1 || i === 2 ? ' lo' : '';
      h += i < k.keys ? '<td class="k' + lo + '">' + esc(S[r[1 + i]]) + '</td>'
        : '<td class="k' + lo + '"><span class="dim" aria-label="none">&ndash;</span></td>';
    }
    return h;
  }
  // The command that asks for a scope's re-check from the day of time t, as
  // RptMarkCommand writes it: each key a shell word. '' for a scope code of
  // no kind or a time that is no stamp.
  function word(v) {
    return /^[A-Za-z0-9._-]+$/.test(v) ? v : "'" + v.replace(/'/g, "'\\''") + "'";
  }
  var MARK_OPTS = ['--workplace', '--order-head', '--position', '--person'];
  var printing = false;  // the print leaves the commands out: no need to draw them
  function recheck(r, t) {
    var k = printing ? null : KIND[S[r[0]]], cmd = 'seqchk-mark';
    if (k && typeof t === 'number') {
      for (var i = 0; i < k.keys; ++i) cmd += ' ' + MARK_OPTS[i] + ' ' + word(S[r[1 + i]]);
      cmd += ' --from ' + stamp(t).slice(0, 10).replace(/-/g, '');
    }
    return '<td class="rc noprint">' + (k && typeof t === 'number' ? '<details><summary>re-check</summary><div class="rcbox"><code>' +
      esc(cmd) + '</code><button type="button" class="copy">Copy</button></div></details>' : '') + '</td>';
  }
  function tlLink(t) { return t >= 0 ? '<a href="#tl-' + (t + 1) + '">#' + (t + 1) + '</a>' : ''; }
  // What the text filter looks in: the scope, the codes, the time, the numbers.
  function hayOf(r, texts, nums, time) {
    var L = lower(), h = kindOf(r[0]).word;
    texts.forEach(function (k) { h += ' ' + L[r[k]]; });
    nums.forEach(function (k) { h += ' ' + r[k]; });
    return h + ' ' + stamp(r[time]);
  }

  // Findings: [obj, apl, apk, app, pnr, time (= age), fnr, code, booking, timeline (-1), new (0)]
  var FIND_COLS = [
    {h: 'Scope'}, {h: 'Workplace'}, {h: 'Order head', lo: 1}, {h: 'Position', lo: 1}, {h: 'Person'},
    {h: 'Booking time', v: 5, time: 1}, {h: 'Number', v: 6, num: 1}, {h: 'Code', v: 7}, {h: 'Booking', v: 8, num: 1, lo: 1},
    {h: 'Age', v: 5, num: 1}, {h: 'Timeline', v: 9, num: 1, tl: 1}, {h: 'Re-check'}];
  FIND_COLS.forEach(function (c, i) { if (c.v === undefined) c.v = i; });
  var FIND_TEXTS = [1, 2, 3, 4, 7], FIND_NUMS = [6, 8];
  function findHay(r) { return hayOf(r, FIND_TEXTS, FIND_NUMS, 5); }
  function findRow(r, i) {
    return '<tr' + (i === '' ? '' : ' id="f-' + i + '"') + '>' + scopeCells(r) + '<td>' + stamp(r[5]) +
      (r[10] ? '<span class="badge new">new</span>' : '') + '</td><td class="n">' + numBadge(r[6]) +
      '</td><td>' + esc(S[r[7]]) + '</td><td class="n lo">' + r[8] + '</td><td class="n">' + age(r[5]) +
      '</td><td>' + tlLink(r[9] === undefined ? -1 : r[9]) + '</td>' + recheck(r, r[5]) + '</tr>';
  }
  // Open pairs: [obj, apl, apk, app, pnr, open, close, booking, since, age, beforeFrom, new, finding, timeline]
  var OPEN_COLS = [
    {h: 'Scope'}, {h: 'Workplace'}, {h: 'Order head', lo: 1}, {h: 'Position', lo: 1}, {h: 'Person'},
    {h: 'Open', v: 5}, {h: 'Waits for', v: 6}, {h: 'Booking', v: 7, num: 1, lo: 1}, {h: 'Since', v: 8, time: 1},
    {h: 'Open for', v: 9, num: 1}, {h: 'Finding', v: 12, num: 1, tl: 1}, {h: 'Timeline', v: 13, num: 1, tl: 1},
    {h: 'Re-check'}];
  OPEN_COLS.forEach(function (c, i) { if (c.v === undefined) c.v = i; });
  var OPEN_TEXTS = [1, 2, 3, 4, 5, 6], OPEN_NUMS = [7];
  function openHay(r) { return hayOf(r, OPEN_TEXTS, OPEN_NUMS, 8); }
  function openRow(r) {
    return '<tr' + (r[9] >= D.long ? ' class="long"' : '') + '>' + scopeCells(r) + '<td>' + esc(S[r[5]]) +
      (r[11] ? '<span class="badge new">new</span>' : '') + '</td><td>' + esc(S[r[6]]) + '</td><td class="n lo">' +
      r[7] + '</td><td>' + stamp(r[8]) + (r[10] ? '<span class="badge old">before the window</span>' : '') +
      '</td><td class="n age">' + age(r[9]) + '</td><td>' +
      (r[12] >= 0 ? '<a href="#f-' + r[12] + '" data-f="' + r[12] + '">' + numBadge(D.f[r[12]][6]) + '</a>' : '') +
      '</td><td>' + tlLink(r[13]) + '</td>' + recheck(r, r[8]) + '</tr>';
  }

  var lists = {};
  // One list: its rows, columns, order, filter and page; draws into #ID-body.
  function List(id, rows, cols, rowHtml, hayFn, order, test) {
    var L = this, tb = document.getElementById(id + '-body');
    if (!tb) return;
    lists[id] = L;
    L.rows = rows; L.order = order; L.shown = order; L.page = 0; L.all = false;
    var hay = null, q = document.getElementById(id + '-q'), cnt = document.getElementById(id + '-count');
    var prev = document.getElementById(id + '-prev'), next = document.getElementById(id + '-next');
    var ths = document.querySelectorAll('#' + id + '-table th');
    function text(i) {
      if (!hay) hay = rows.map(hayFn);
      return hay[i];
    }
    L.prepare = function () { text(0); };
    // keep: the rows drawn are those of the page already (the page's own
    // first rows, written with it); only the count and the pager change.
    L.draw = function (keep) {
      var n = L.shown.length, pages = Math.max(1, Math.ceil(n / PAGE));
      if (L.page >= pages) L.page = pages - 1;
      var a = L.all ? 0 : L.page * PAGE, e = L.all ? n : Math.min(n, a + PAGE), h = [];
      if (!keep) {
        for (var k = a; k < e; ++k) h.push(rowHtml(rows[L.shown[k]], L.shown[k]));
        tb.innerHTML = h.join('');
      }
      if (cnt) cnt.textContent = n === rows.length ? n + ' rows' : n + ' of ' + rows.length + ' rows shown';
      var pg = document.getElementById(id + '-page');
      if (pg) pg.textContent = n ? 'rows ' + (a + 1) + '\u2013' + e + ' of ' + n : 'no rows';
      if (prev) { prev.disabled = L.page === 0; prev.hidden = pages === 1; }
      if (next) { next.disabled = L.page >= pages - 1; next.hidden = pages === 1; }
    };
    L.filter = function () {
      var t = q ? q.value.trim().toLowerCase() : '';
      var f = test();
      L.shown = !t && !f ? L.order : L.order.filter(function (i) {
        return (!t || text(i).indexOf(t) >= 0) && (!f || f(rows[i]));
      });
      L.page = 0;
      L.draw();
    };
    L.show = function (i) {
      if (L.shown.indexOf(i) < 0) { if (q) q.value = ''; document.querySelectorAll('[data-list=' + id + ']')
        .forEach(function (e) { if (e.type === 'checkbox') e.checked = false; else e.value = ''; }); L.filter(); }
      L.page = Math.floor(L.shown.indexOf(i) / PAGE);
      L.draw();
    };
    Array.prototype.forEach.call(ths, function (th, c) {
      var b = th.querySelector('button');
      if (!b) return;
      b.addEventListener('click', function () {
        var asc = th.getAttribute('aria-sort') !== 'ascending', col = cols[c], v = col.v;
        Array.prototype.forEach.call(ths, function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', asc ? 'ascending' : 'descending');
        // Numbers as numbers (a missing link last), texts by their place in
        // sort order, keys a scope does not have last, times as seconds.
        var R = ranks();
        var key = rows.map(col.num ? function (r) {
            var x = r[v];
            return col.tl && (x === undefined || x < 0) ? Infinity : typeof x === 'number' ? x : -Infinity;
          }
          : c < 5 && c > 0 ? function (r) { return c < kindOf(r[0]).keys + 1 ? R[r[v]] : Infinity; }
          : c === 0 ? function (r) { return kindOf(r[0]).word; }
          : col.time ? function (r) { return typeof r[v] === 'number' ? -r[v] : -Infinity; }
          : function (r) { return R[r[v]]; });
        var dir = asc ? 1 : -1;
        L.order = L.order.slice().sort(function (x, y) {
          var a = key[x], b2 = key[y];
          return (a < b2 ? -dir : a > b2 ? dir : 0) || x - y;
        });
        L.filter();
      });
    });
    if (q) q.addEventListener('input', L.filter);
    document.querySelectorAll('[data-list=' + id + ']').forEach(function (e) {
      e.addEventListener(e.type === 'checkbox' ? 'change' : 'input', L.filter);
    });
    if (prev) prev.addEventListener('click', function () { L.page--; L.draw(); });
    if (next) next.addEventListener('click', function () { L.page++; L.draw(); });
    L.draw(tb.rows.length === Math.min(rows.length, PAGE));
  }
  function val(id) { var e = document.getElementById(id); return e ? e.type === 'checkbox' ? e.checked : e.value : ''; }
  function range(n) { var a = new Array(n); for (var i = 0; i < n; ++i) a[i] = i; return a; }

  // A list's test of a row by its filters other than the text; null when none is set.
  function kindIs(o) { return function (r) { return !o || S[r[0]] === o; }; }
  function all() { return null; }
  new List('find', D.f, FIND_COLS, findRow, findHay, range(D.f.length).reverse(), function () {
    var n = val('find-fnr'), o = val('find-obj'), k = kindIs(o), nw = val('find-new');
    return n || o || nw ? function (r) { return (!n || String(r[6]) === n) && k(r) && (!nw || r[10]); } : null;
  });
  new List('open', D.o, OPEN_COLS, openRow, openHay, range(D.o.length), function () {
    var o = val('open-obj'), k = kindIs(o), lg = val('open-long'), nw = val('open-new');
    return o || lg || nw ? function (r) { return k(r) && (!lg || r[9] >= D.long) && (!nw || r[11]); } : null;
  });
  new List('gonef', D.gf, FIND_COLS, function (r) { return findRow(r, ''); }, findHay, range(D.gf.length).reverse(), all);
  new List('goneo', D.go, OPEN_COLS, openRow, openHay, range(D.go.length), all);
  // The filters' texts and the sort order of the texts, made while nobody waits.
  (window.requestIdleCallback || setTimeout)(function () {
    ranks();
    Object.keys(lists).forEach(function (k) { lists[k].prepare(); });
  });

  // A link to a finding turns the list to its page.
  document.addEventListener('click', function (ev) {
    var a = ev.target.closest && ev.target.closest('a[data-f]');
    if (!a || !lists.find) return;
    var i = Number(a.getAttribute('data-f'));
    lists.find.show(i);
    var tr = document.getElementById('f-' + i);
    if (tr) {
      document.querySelectorAll('tr.hit').forEach(function (e) { e.classList.remove('hit'); });
      tr.classList.add('hit');
    }
  });

  // A copy button puts its command on the clipboard; where the page may not
  // write there (a file opened in some browsers), the command is selected
  // for the keyboard's copy instead.
  document.addEventListener('click', function (ev) {
    var b = ev.target.closest && ev.target.closest('button.copy');
    if (!b) return;
    var code = b.parentNode.querySelector('code');
    function said(t) { b.textContent = t; setTimeout(function () { b.textContent = 'Copy'; }, 2000); }
    function select() {
      var rg = document.createRange();
      rg.selectNodeContents(code);
      var sel = getSelection();
      sel.removeAllRanges();
      sel.addRange(rg);
      said('Selected: press Ctrl+C');
    }
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(code.textContent).then(function () { said('Copied'); }, select);
    else select();
  });

  // Counts per workplace and per person: the ten worst, the rest behind a click.
  function counts(id, keyOf, what) {
    var box = document.getElementById(id);
    if (!box) return;
    var m = {}, keys = [];
    function get(k) {
      if (!m[k]) { m[k] = {k: k, all: 0, open: 0, by: {}}; keys.push(k); }
      return m[k];
    }
    D.f.forEach(function (r) {
      var k = keyOf(r);
      if (k !== null) { var c = get(k); c.all++; c.by[r[6]] = (c.by[r[6]] || 0) + 1; }
    });
    D.o.forEach(function (r) { var k = keyOf(r); if (k !== null) get(k).open++; });
    var list = keys.map(function (k) { return m[k]; }).sort(function (a, b) {
      return b.all - a.all || b.open - a.open || (a.k < b.k ? -1 : a.k > b.k ? 1 : 0);
    });
    function table(part) {
      var h = '<div class="scroll" tabindex="0" role="region" aria-label="findings per ' + what.toLowerCase() +
        '"><table><thead><tr><th scope="col">' + what + '</th><th scope="col" class="n">Findings</th>';
      FNRS.forEach(function (n) { h += '<th scope="col" class="n">' + n + '</th>'; });
      h += '<th scope="col" class="n">Open pairs</th></tr></thead><tbody>';
      part.forEach(function (c) {
        h += '<tr><td class="k">' + esc(c.k) + '</td><td class="n"><b>' + c.all + '</b></td>';
        FNRS.forEach(function (n) { h += '<td class="n">' + (c.by[n] || 0) + '</td>'; });
        h += '<td class="n">' + c.open + '</td></tr>';
      });
      return h + '</tbody></table></div>';
    }
    var h = list.length ? table(list.slice(0, 10)) : '<p class="note">None.</p>';
    if (list.length > 10)
      h += '<details><summary>The other ' + (list.length - 10) + '</summary>' + table(list.slice(10)) + '</details>';
    box.innerHTML = h;
  }
  // Below the lists: counted once the first screen is drawn.
  setTimeout(function () {
    counts('per-apl', function (r) { return S[r[1]]; }, 'Workplace');
    counts('per-pnr', function (r) { return kindOf(r[0]).keys >= 4 ? S[r[4]] : null; }, 'Person');
  });

  // Printing shows every row and opens every fold.
  var folded = [];
  function printAll(on) {
    printing = on;
    Object.keys(lists).forEach(function (k) { lists[k].all = on; lists[k].draw(); });
    if (on) {
      // The re-check commands are not printed: their folds stay as they are.
      folded = Array.prototype.filter.call(document.querySelectorAll('details'), function (d) {
        return !d.open && !d.closest('.rc');
      });
      folded.forEach(function (d) { d.open = true; });
    } else {
      folded.forEach(function (d) { d.open = false; });
    }
  }
  window.addEventListener('beforeprint', function () { printAll(true); });
  window.addEventListener('afterprint', function () { printAll(false); });
  var mq = window.matchMedia && window.matchMedia('print');
  if (mq && mq.addEventListener) mq.addEventListener('change', function (e) { printAll(e.matches); });
})();
