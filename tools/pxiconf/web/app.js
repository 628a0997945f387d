// The page of pxiconf serve. Everything it shows comes from pxiconf's own commands through the
// server (/api/...): show --json, show --svg, lint --json, ident --json, hw show --json; the
// edits run set, reserve, route, send and refresh and show what the command printed.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const state = {fingerprint: null, selected: null, show: null, busy: false, running: false};

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('data-')) e.dataset[k.slice(5).replace(/-(.)/g, (_, c) => c.toUpperCase())] = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

// A request to the server with the token; the JSON answer, or {error: message} with the
// message that the command line would have printed.
async function api(path, body) {
  const options = {headers: {'X-Pxiconf-Token': token}, cache: 'no-store'};
  if (body !== undefined) {
    options.method = 'POST';
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    return {error: 'pxiconf serve: the server does not answer (' + e.message + ')\n' +
                   '  start it again: pxiconf --root DIR serve'};
  }
  const doc = await response.json().catch(() => null);
  if (!response.ok || !doc)
    return {error: doc && doc.message ? doc.message : 'pxiconf serve: HTTP ' + response.status,
            busy: !!(doc && doc.busy)};
  return doc;
}

function showProblem(where, message) {
  where.hidden = !message;
  where.textContent = message || '';
}

// ---- the tree of the host database and the selected object's attributes ----

const scalar = (v) => v === null || typeof v !== 'object' || (Array.isArray(v) && v.every((x) => x === null || typeof x !== 'object'));

function attributesOf(object) {
  const out = {};
  for (const [k, v] of Object.entries(object)) if (scalar(v)) out[k] = v;
  return out;
}

function chassisLabel(c) {
  const name = [c.vendor, c.model].filter((s) => s).join(' ');
  const which = c.number === null ? '@' + c.slotPathKey : String(c.number);
  return 'Chassis ' + which + (name ? ' \u2014 ' + name : '');
}

function node(label, kind, object, extraClass) {
  const key = kind + ':' + (object.id || label);
  const b = el('button', {type: 'button', class: 'node' + (extraClass ? ' ' + extraClass : ''),
                          'data-kind': kind, 'data-key': key, title: label, text: label});
  b.addEventListener('click', () => select(key, label, object));
  nodes.set(key, {label, object});
  return b;
}

const nodes = new Map();

function group(label, items) {
  if (!items.length) return null;
  return el('li', {}, el('div', {class: 'group', text: label}), el('ul', {}, ...items));
}

function bridgeItems(bridges) {
  return bridges.map((b) => el('li', {},
      node(b.slotPathKey + (b.name ? '  ' + b.name : '') + (b.pxi ? '  (PXI)' : ''), 'bridge', b),
      b.children.length ? el('ul', {}, ...bridgeItems(b.children)) : null));
}

function renderTree(show) {
  const tree = document.getElementById('tree');
  nodes.clear();
  tree.replaceChildren();
  const s = show.system;
  if (!s) {
    tree.append(el('p', {text: 'There is no PXI system in the host database yet: Refresh.'}));
    return;
  }
  const chassis = s.chassis.map((c) => el('li', {},
      node(chassisLabel(c), 'chassis', c, c.inHardware ? '' : 'absent'),
      el('ul', {},
         group('Slots', c.slots.map((sl) => el('li', {}, node(
             'Slot ' + sl.number + (sl.typeName ? ' ' + sl.typeName : '') +
             (sl.moduleModel ? ' \u2014 ' + sl.moduleModel : ''), 'slot', sl)))),
         group('Trigger buses', c.triggerBuses.map((t) => el('li', {},
             node('Trigger bus ' + t.number + ' (slots ' + t.slotList + ')', 'trigger-bus', t)))),
         group('Trigger bridges', c.triggerBridges.map((t) => el('li', {},
             node('Trigger bridge ' + t.index + ' (bus ' + t.firstBus + ' \u2194 ' + t.secondBus + ')',
                  'trigger-bridge', t)))))));
  tree.append(el('ul', {}, el('li', {},
      node('PXI system ' + (s.name || ''), 'system', s),
      el('ul', {},
         el('li', {}, node('Controller ' + [s.controller.vendor, s.controller.model].filter((x) => x).join(' '),
                           'controller', s.controller)),
         group('Chassis', chassis),
         group('PCI bridges', bridgeItems(s.bridges))))));
}

function select(key, label, object) {
  state.selected = key;
  for (const b of document.querySelectorAll('.node'))
    b.classList.toggle('selected', b.dataset.key === key);
  document.getElementById('selected').textContent = label;
  const table = document.getElementById('attributes');
  table.replaceChildren();
  for (const [k, v] of Object.entries(attributesOf(object))) {
    const text = v === null ? 'none' : Array.isArray(v) ? '[' + v.join(', ') + ']' : String(v);
    table.append(el('tr', {'data-attr': k}, el('th', {text: k}), el('td', {'data-json': JSON.stringify(v), text})));
  }
}

// ---- pictures, trigger grid, lint, pxiident.ini, hardware ----

let pictureUrls = [];
function renderPictures(doc) {
  const tab = document.getElementById('tab-pictures');
  for (const u of pictureUrls) URL.revokeObjectURL(u);
  pictureUrls = [];
  tab.replaceChildren();
  if (doc.error) return tab.append(el('pre', {class: 'problem', text: doc.error}));
  if (!doc.pictures.length) tab.append(el('p', {text: 'No pictures: the host database holds no PXI system.'}));
  for (const p of doc.pictures) {
    // As images, so that nothing in a picture can run in the page.
    const url = URL.createObjectURL(new Blob([p.svg], {type: 'image/svg+xml'}));
    pictureUrls.push(url);
    tab.append(el('figure', {'data-name': p.name}, el('img', {src: url, alt: p.name}), el('figcaption', {text: p.name})));
  }
}

function renderTriggers(show) {
  const tab = document.getElementById('tab-triggers');
  tab.replaceChildren();
  const chassis = show.system ? show.system.chassis.filter((c) => c.triggerBuses.length) : [];
  if (!chassis.length) tab.append(el('p', {text: 'No chassis has trigger buses.'}));
  for (const c of chassis) {
    const head = el('tr', {}, el('th', {text: ''}));
    for (let line = 0; line < 8; ++line) head.append(el('th', {text: 'PXI_Trig' + line}));
    const rows = c.triggerBuses.map((t) => el('tr', {}, el('th', {text: 'bus ' + t.number}),
        ...t.lines.map((v) => el('td', {class: v, text: v}))));
    const routing = el('tr', {}, el('th', {text: 'routed from'}),
        ...c.routing.map((bus) => el('td', {class: bus ? 'routed' : '', text: bus ? 'bus ' + bus : ''})));
    tab.append(el('h3', {text: chassisLabel(c)}),
               el('table', {class: 'grid', 'data-chassis': c.id}, head, ...rows,
                  c.triggerBridges.length ? routing : null));
  }
}

function renderFile(list, doc, mark) {
  list.replaceChildren();
  if (doc.error) return list.append(el('li', {class: 'problem', text: doc.error}));
  doc.lines.forEach((line, i) => list.append(el('li', {id: list.id + '-' + (i + 1), class: i + 1 === mark ? 'marked' : '', text: line})));
  const marked = mark && document.getElementById(list.id + '-' + mark);
  if (marked) marked.scrollIntoView({block: 'center'});
}

async function openFinding(f) {
  document.getElementById('lint-file-name').textContent = f.file;
  renderFile(document.getElementById('lint-file'), await api('/api/file?path=' + encodeURIComponent(f.file)), f.line);
}

function renderLint(doc) {
  const summary = document.getElementById('lint-summary');
  const list = document.getElementById('lint-findings');
  list.replaceChildren();
  if (doc.error) {
    summary.replaceChildren(el('pre', {class: 'problem', text: doc.error}));
    return;
  }
  summary.textContent = `${doc.errors} errors, ${doc.warnings} warnings, ${doc.notes} notes in ${doc.filesRead} files read`;
  for (const f of doc.findings) {
    const where = f.file + (f.line ? ':' + f.line : '');
    const link = f.line ? el('a', {href: '#', text: where}) : el('span', {text: where});
    if (f.line) link.addEventListener('click', (e) => { e.preventDefault(); openFinding(f); });
    list.append(el('li', {'data-code': f.code}, link, ' ', el('span', {class: 'severity-' + f.severity, text: f.severity}),
                      ': ' + f.message, f.hint ? el('div', {class: 'hint', text: f.hint}) : null));
  }
}

async function renderIdent(doc) {
  const name = document.getElementById('ident-name');
  const list = document.getElementById('ident-file');
  if (doc.error) {
    name.textContent = '';
    list.replaceChildren(el('li', {class: 'problem', text: doc.error}));
    return;
  }
  name.textContent = doc.file + ' (' + doc.sections.length + ' sections)';
  renderFile(list, await api('/api/file?path=' + encodeURIComponent(doc.file)), 0);
}

function renderHardware(doc) {
  document.getElementById('hardware').textContent = doc.error || JSON.stringify(doc, null, 2);
}

function fillForms(show) {
  const choices = show.system ? show.system.chassis.map((c) => c.number === null ? '@' + c.slotPathKey : String(c.number)) : [];
  for (const s of document.querySelectorAll('select.chassis')) {
    const was = s.value;
    s.replaceChildren(...choices.map((v) => el('option', {text: v})));
    if (choices.includes(was)) s.value = was;
  }
}

// Everything again, after the root changed.
async function load() {
  const [show, svg, lint, ident, hw] = await Promise.all(
      ['/api/show', '/api/svg', '/api/lint', '/api/ident', '/api/hw'].map((p) => api(p)));
  showProblem(document.getElementById('problem'), show.error);
  if (!show.error) {
    state.show = show;
    renderTree(show);
    renderTriggers(show);
    fillForms(show);
    const again = state.selected && nodes.get(state.selected);
    if (again) select(state.selected, again.label, again.object);
  }
  renderPictures(svg);
  renderLint(lint);
  await renderIdent(ident);
  renderHardware(hw);
  document.body.dataset.loads = String(Number(document.body.dataset.loads || 0) + 1);
}

// ---- commands ----

function showResult(doc) {
  document.getElementById('last').hidden = false;
  const line = document.getElementById('command-line');
  const output = document.getElementById('command-output');
  const errors = document.getElementById('command-errors');
  output.replaceChildren();
  if (doc.error) {
    line.textContent = '';
    showProblem(errors, doc.error);
  } else {
    line.textContent = '$ ' + doc.command + (doc.exit ? '   (exit status ' + doc.exit + ')' : '');
    for (const text of doc.output.split('\n').slice(0, -1)) {
      const kind = text.startsWith('+ ') ? 'added' : text.startsWith('- ') ? 'removed' : text.startsWith('~ ') ? 'changed'
                 : /^(note: |the expert put back |removed with |nothing of the edit|the expert refused)/.test(text) ? 'note' : '';
      output.append(el('span', {class: kind, text: text + '\n'}));
    }
    showProblem(errors, doc.errors);
  }
  document.body.dataset.commands = String(Number(document.body.dataset.commands || 0) + 1);
}

async function run(command, args, options) {
  state.running = true;
  updateButtons();
  const doc = await api('/api/run', {command, args, options});
  state.running = false;
  showResult(doc);
  await poll();
}

function formRequest(form) {
  const f = form.elements;
  const flags = (...names) => Object.fromEntries(names.filter((n) => f[n]).map((n) => [n, f[n].checked]));
  switch (form.dataset.command) {
    case 'set':
      return [[f.chassis.value, f.field.value, f.value.value], flags('--force', '--no-refresh')];
    case 'reserve':
      return [[f.chassis.value, f.bus.value, f.line.value, f.kind.value], flags('--no-refresh')];
    case 'route':
      return [[f.chassis.value, f.line.value, f.source.value], flags('--no-refresh')];
    case 'send': {
      const [provider, command] = JSON.parse(f['provider-command'].value);
      const options = flags('--no-refresh');
      if (f['--object'].value) options['--object'] = f['--object'].value;
      if (f['value-a'].value || f['value-b'].value) options['--values'] = [f['value-a'].value, f['value-b'].value];
      return [[provider, command], options];
    }
  }
  return [[], {}];
}

function updateButtons() {
  for (const b of document.querySelectorAll('#refresh, form button'))
    b.disabled = state.busy || state.running;
  const status = document.getElementById('status');
  status.classList.toggle('busy', state.busy && !state.running);
  status.textContent = state.running ? 'running\u2026'
      : state.busy ? 'busy: another pxiconf command holds the root\'s lock' : status.dataset.idle || '';
}

// The root's state: when another command (or the page's own) changed it, everything is shown
// again.
let polling = false, pollAgain = false;
async function poll() {
  if (polling) {
    pollAgain = true;
    return;
  }
  polling = true;
  try {
    await pollOnce();
  } finally {
    polling = false;
    if (pollAgain) {
      pollAgain = false;
      await poll();
    }
  }
}

async function pollOnce() {
  const doc = await api('/api/state');
  if (doc.error) {
    document.getElementById('status').dataset.idle = 'no answer from the server';
    updateButtons();
    return;
  }
  // The folder's name; its whole path on hovering.
  const rootName = document.getElementById('root');
  rootName.textContent = doc.root.replace(/\/+$/, '').split('/').pop();
  rootName.title = doc.root;
  state.busy = doc.busy;
  document.getElementById('status').dataset.idle =
      doc.changeCounter === null ? 'no host database yet' : 'database change ' + doc.changeCounter;
  updateButtons();
  if (doc.fingerprint !== state.fingerprint) {
    state.fingerprint = doc.fingerprint;
    await load();
  }
}

async function start() {
  for (const s of document.querySelectorAll('select.lines'))
    for (let line = 0; line < 8; ++line) s.append(el('option', {value: String(line), text: 'PXI_Trig' + line}));
  const known = await api('/api/commands');
  const send = document.querySelector('select[name="provider-command"]');
  for (const c of known.providerCommands || [])
    send.append(el('option', {value: JSON.stringify([c.provider, c.command]), text: c.provider + ': ' + c.command}));
  for (const b of document.querySelectorAll('#tabs button'))
    b.addEventListener('click', () => {
      for (const other of document.querySelectorAll('#tabs button')) {
        other.setAttribute('aria-selected', String(other === b));
        document.getElementById('tab-' + other.dataset.tab).hidden = other !== b;
      }
    });
  document.getElementById('refresh').addEventListener('click', () => run('refresh', [], {}));
  for (const form of document.querySelectorAll('#tab-edits form'))
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const [args, options] = formRequest(form);
      run(form.dataset.command, args, options);
    });
  await poll();
  document.body.dataset.ready = '1';
  setInterval(poll, 1000);
}

start();
