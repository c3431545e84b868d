// The page of `morvel serve`: edits a model, checks it through /api/compile as it is typed,
// runs it through /api/run and fits it through /api/fit. Every message shown comes from the
// library; the page only places it on the field it names.
'use strict';

const $ = (id) => document.getElementById(id);

let model = {};
let modelName = 'model.json';
let lastRun = null;      // {model, result} of the last run drawn
let data = null;         // {name, text, columns} of the measured data
let runAbort = null;
let fitAbort = null;
let compileTimer = null;
let compileSerial = 0;

// ---- Numbers and fields -------------------------------------------------------------------

// A field's text as a model number: a number, or the name of a parameter.
function NumberOrName(text) {
  const t = text.trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) && /^[-+0-9.eE]+$/.test(t) ? n : t;
}

function Show(value) {
  return value === undefined || value === null ? '' : String(value);
}

function Element(tag, attributes, children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) {
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children || []) e.append(c);
  return e;
}

// A labelled input bound to `get`/`set`; `field` is the library's key path for its messages.
function Input(labelText, field, value, set, size) {
  const input = Element('input', {'data-field': field, size: size || 8, value: Show(value)});
  input.addEventListener('input', () => { set(input.value); Changed(); });
  return Element('label', {}, [labelText + ' ', input]);
}

function Button(text, onClick, label) {
  const b = Element('button', {type: 'button', text});
  if (label) b.setAttribute('aria-label', label);
  b.addEventListener('click', onClick);
  return b;
}

// ---- The editor ---------------------------------------------------------------------------

function RenderModel() {
  model.units = model.units || {};
  for (const [id, key] of [['unit-time', 'time'], ['unit-length', 'length'],
                           ['unit-concentration', 'concentration']]) {
    $(id).value = Show(model.units[key]);
    $(id).oninput = () => {
      if ($(id).value === '') delete model.units[key]; else model.units[key] = $(id).value;
      Changed();
    };
  }
  for (const [id, key] of [['run-time', 'runTime'], ['track-length', 'trackLength'],
                           ['steps', 'steps']]) {
    $(id).value = Show(model[key]);
    $(id).oninput = () => { model[key] = NumberOrName($(id).value); Changed(); };
  }
  const hasSolver = model.solver !== undefined;
  $('solver-fields').hidden = false;
  $('solver-method').value = hasSolver ? Show(model.solver.method) : '';
  $('solver-tolerance').value = hasSolver ? Show(model.solver.tolerance) : '';
  $('solver-method').onchange = () => {
    if ($('solver-method').value === '') delete model.solver;
    else model.solver = Object.assign(model.solver || {}, {method: $('solver-method').value});
    Changed();
  };
  $('solver-tolerance').oninput = () => {
    model.solver = model.solver || {method: 'adaptive'};
    model.solver.tolerance = NumberOrName($('solver-tolerance').value);
    Changed();
  };
  RenderComponents();
  RenderReactions();
  RenderShapes();
  RenderParameters();
  ShowJson();
}

function RenderComponents() {
  const body = $('components').querySelector('tbody');
  body.replaceChildren();
  const components = model.components || [];
  const dispersion = components.some((c) => c.dispersion !== undefined);
  $('components').classList.toggle('has-dispersion', dispersion);
  components.forEach((c, i) => {
    const name = Element('input', {'data-field': `components[${i}].name`, size: 8,
                                   value: Show(c.name), 'aria-label': `Component ${i + 1} name`});
    name.addEventListener('input', () => { c.name = name.value; Changed(); });
    name.addEventListener('change', () => RenderFit());
    const speed = Element('input', {'data-field': `components[${i}].speed`, size: 8,
                                    value: Show(c.speed), 'aria-label': `Component ${i + 1} speed`});
    speed.addEventListener('input', () => { c.speed = NumberOrName(speed.value); Changed(); });
    const disp = Element('input', {'data-field': `components[${i}].dispersion`, size: 8,
                                   value: Show(c.dispersion),
                                   'aria-label': `Component ${i + 1} dispersion`});
    disp.addEventListener('input', () => {
      const v = NumberOrName(disp.value);
      if (v === undefined) delete c.dispersion; else c.dispersion = v;
      Changed();
    });
    body.append(Element('tr', {'data-field': `components[${i}]`}, [
      Element('td', {}, [name]), Element('td', {}, [speed]),
      Element('td', {class: 'dispersion'}, [disp]),
      Element('td', {}, [Button('Remove', () => {
        components.splice(i, 1); RenderModel(); Changed();
      }, `Remove component ${i + 1}`)])]));
  });
}

function RenderReactions() {
  const box = $('reactions');
  box.replaceChildren();
  (model.reactions || []).forEach((r, i) => {
    const key = `reactions[${i}]`;
    const row = Element('div', {class: 'row', 'data-field': key});
    const equation = Element('input', {'data-field': key + '.equation', size: 18,
                                       value: Show(r.equation),
                                       'aria-label': `Reaction ${i + 1} equation`});
    const constants = Element('span');
    const drawConstants = () => {
      constants.replaceChildren();
      const names = (r.equation || '').includes('<=>') ? ['forward', 'reverse'] : ['rate'];
      for (const other of ['rate', 'forward', 'reverse']) {
        if (!names.includes(other) && r[other] !== undefined && r[other] !== '') {
          names.push(other);  // kept, so that the library can say it does not belong
        }
      }
      for (const n of names) {
        constants.append(Input(n, `${key}.${n}`, r[n], (v) => {
          const x = NumberOrName(v);
          if (x === undefined) delete r[n]; else r[n] = x;
        }, 6));
      }
    };
    equation.addEventListener('input', () => {
      const before = (r.equation || '').includes('<=>');
      r.equation = equation.value;
      if (before !== r.equation.includes('<=>')) drawConstants();
      Changed();
    });
    drawConstants();
    row.append(Element('label', {}, ['Equation ', equation]), constants,
               Button('Remove', () => {
                 model.reactions.splice(i, 1); RenderModel(); Changed();
               }, `Remove reaction ${i + 1}`));
    box.append(row);
  });
}

const kShapeFields = {
  constant: [], plug: ['from', 'to', 'value'], gaussian: ['center', 'width', 'height'],
  samples: [],
};

function RenderShapes() {
  const box = $('shapes');
  box.replaceChildren();
  for (const where of ['initial', 'inlet']) {
    for (const [name, shape] of Object.entries(model[where] || {})) {
      const key = `${where}.${name}`;
      const kind = Object.keys(shape)[0] || 'constant';
      const row = Element('div', {class: 'row', 'data-field': key});
      const whereSelect = Element('select', {'aria-label': 'Initial profile or inlet series'}, [
        Element('option', {value: 'initial', text: 'initial'}),
        Element('option', {value: 'inlet', text: 'inlet'})]);
      whereSelect.value = where;
      whereSelect.addEventListener('change', () => {
        delete model[where][name];
        model[whereSelect.value] = model[whereSelect.value] || {};
        model[whereSelect.value][name] = shape;
        RenderModel(); Changed();
      });
      const component = Element('input', {size: 6, value: name, 'aria-label': 'Component'});
      component.addEventListener('change', () => {
        delete model[where][name];
        model[where][component.value] = shape;
        RenderModel(); Changed();
      });
      const kindSelect = Element('select', {'aria-label': 'Shape'},
        Object.keys(kShapeFields).map((k) => Element('option', {value: k, text: k})));
      kindSelect.value = kind;
      kindSelect.addEventListener('change', () => {
        const k = kindSelect.value;
        model[where][name] = {[k]: k === 'constant' ? 0 : k === 'samples' ? [0] :
          Object.fromEntries(kShapeFields[k].map((f) => [f, 0]))};
        RenderModel(); Changed();
      });
      row.append(whereSelect, component, kindSelect);
      if (kind === 'constant') {
        row.append(Input('value', `${key}.constant`, shape.constant,
                         (v) => { shape.constant = NumberOrName(v); }, 6));
      } else if (kind === 'samples') {
        row.append(Input('samples', `${key}.samples`, (shape.samples || []).join(', '), (v) => {
          shape.samples = v.split(/[,\s]+/).filter((s) => s !== '').map(Number);
        }, 24));
      } else {
        for (const f of kShapeFields[kind]) {
          row.append(Input(f, `${key}.${kind}.${f}`, shape[kind][f],
                           (v) => { shape[kind][f] = NumberOrName(v); }, 6));
        }
      }
      row.append(Button('Remove', () => {
        delete model[where][name]; RenderModel(); Changed();
      }, `Remove the ${where} shape of ${name}`));
      box.append(row);
    }
  }
}

function RenderParameters() {
  const box = $('parameters');
  box.replaceChildren();
  for (const [name, value] of Object.entries(model.parameters || {})) {
    const row = Element('div', {class: 'row', 'data-field': `parameters.${name}`});
    const nameInput = Element('input', {size: 8, value: name, 'aria-label': 'Parameter name'});
    nameInput.addEventListener('change', () => {
      const v = model.parameters[name];
      delete model.parameters[name];
      model.parameters[nameInput.value] = v;
      RenderModel(); RenderFit(); Changed();
    });
    const valueInput = Element('input', {size: 8, value: Show(value),
                                         'data-field': `parameters.${name}`,
                                         'aria-label': `Value of ${name}`});
    valueInput.addEventListener('input', () => {
      model.parameters[name] = NumberOrName(valueInput.value); Changed();
    });
    row.append(nameInput, Element('span', {text: '='}), valueInput,
               Button('Remove', () => {
                 delete model.parameters[name]; RenderModel(); RenderFit(); Changed();
               }, `Remove parameter ${name}`));
    box.append(row);
  }
}

function ShowJson() {
  $('model-json').value = JSON.stringify(model, null, 2);
}

function SetModel(object, name) {
  model = object;
  modelName = name || 'model.json';
  RenderModel();
  RenderFit();
  Changed();
}

// Every edit: the file shown again, and a check by the library once typing pauses.
function Changed() {
  ShowJson();
  clearTimeout(compileTimer);
  compileTimer = setTimeout(Compile, 300);
}

// ---- Messages on their fields -------------------------------------------------------------

function ClearMessages() {
  document.querySelectorAll('#editor .invalid').forEach((e) => {
    e.classList.remove('invalid');
    e.removeAttribute('aria-invalid');
    e.removeAttribute('aria-describedby');
  });
  document.querySelectorAll('#editor .field-message').forEach((e) => e.remove());
  $('model-error').hidden = true;
}

// The element of the field the library names, or of the nearest field that holds it.
function FieldElement(field) {
  let f = field;
  while (f) {
    const e = document.querySelector(`#editor [data-field="${CSS.escape(f)}"]`);
    if (e) return e;
    const cut = Math.max(f.lastIndexOf('.'), f.lastIndexOf('['));
    f = cut > 0 ? f.slice(0, cut) : '';
  }
  return null;
}

function ShowMessage(error) {
  ClearMessages();
  const target = error.field ? FieldElement(error.field) : null;
  if (!target) {
    $('model-error').textContent = error.error;
    $('model-error').hidden = false;
    return;
  }
  target.classList.add('invalid');
  target.setAttribute('aria-invalid', 'true');
  const message = Element('span', {class: 'field-message', role: 'alert', id: 'field-message',
                                   text: error.error});
  if (error.column && target.tagName === 'INPUT') {
    message.textContent += '\n' + target.value + '\n' + ' '.repeat(error.column - 1) + '^';
    message.style.fontFamily = 'ui-monospace, monospace';
  }
  target.setAttribute('aria-describedby', 'field-message');
  (target.closest('td, label, .row') || target).after(message);
}

async function Compile() {
  const serial = ++compileSerial;
  let reply;
  try {
    reply = await fetch('api/compile?name=' + encodeURIComponent(modelName),
                        {method: 'POST', body: JSON.stringify(model)});
  } catch (e) {
    return;
  }
  if (serial !== compileSerial) return;  // a later edit is being checked
  if (reply.ok) {
    ClearMessages();
    return;
  }
  ShowMessage(await reply.json());
}

// ---- Server-sent events over a POST -------------------------------------------------------

// Posts `body` and calls onEvent(name, data) for every event of the reply.
async function PostEvents(url, body, signal, onEvent) {
  const reply = await fetch(url, {method: 'POST', body, signal,
                                  headers: {Accept: 'text/event-stream'}});
  if (!reply.ok) {
    onEvent('error', await reply.text());
    return;
  }
  const reader = reply.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  for (;;) {
    const {value, done} = await reader.read();
    if (done) break;
    buffer += decoder.decode(value, {stream: true});
    let end;
    while ((end = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      let name = 'message';
      const lines = [];
      for (const line of block.split('\n')) {
        if (line.startsWith('event: ')) name = line.slice(7);
        else if (line.startsWith('data: ')) lines.push(line.slice(6));
      }
      if (lines.length) onEvent(name, lines.join('\n'));
    }
  }
}

function Download(name, blob) {
  const a = Element('a', {href: URL.createObjectURL(blob), download: name});
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

function BaseName() {
  return modelName.replace(/\.json$/, '');
}

// ---- Run and chart ------------------------------------------------------------------------

const kColors = ['#0b5cad', '#c0392b', '#27ae60', '#8e44ad', '#d35400', '#16a085', '#2c3e50',
                 '#b7950b'];

function WithUnit(title, unit) {
  return unit ? `${title} (${unit})` : title;
}

function Num(v) {
  return typeof v === 'number' ? v : Number(v);  // "NaN" and "Infinity" come as strings
}

// Series of a run: the traces against time, or a plug train's profile against the cell.
function SeriesOf(runModel, result) {
  const units = runModel.units || {};
  if (result.profile) {
    return {xTitle: 'cell', yTitle: 'mean value over the layers',
            series: [{label: (runModel.names || ['mean'])[0],
                      points: result.profile.map((v, i) => ({x: i, y: Num(v)}))}]};
  }
  const names = (runModel.components || []).map((c) => c.name);
  const runTime = Num(runModel.runTime);
  return {
    xTitle: WithUnit('time', units.time),
    yTitle: WithUnit('value at the end of the track', units.concentration),
    series: result.traces.map((trace, i) => ({
      label: WithUnit(names[i] || (runModel.names || [])[i] || `component ${i}`,
                      units.concentration),
      points: trace.map((v, t) => ({x: t * runTime / (trace.length - 1), y: Num(v)})),
    })),
  };
}

function ChartOptions(xTitle, yTitle) {
  return {
    animation: false, responsive: true, maintainAspectRatio: false, parsing: false,
    interaction: {mode: 'nearest', axis: 'x', intersect: false},
    scales: {x: {type: 'linear', title: {display: true, text: xTitle}},
             y: {title: {display: true, text: yTitle}}},
    plugins: {legend: {position: 'top'}, tooltip: {enabled: true}},
  };
}

let chart = null;

function DrawResult(runModel, result) {
  const s = SeriesOf(runModel, result);
  if (chart) chart.destroy();
  chart = new Chart($('chart'), {
    type: 'line',
    data: {datasets: s.series.map((series, i) => ({
      label: series.label, data: series.points, borderColor: kColors[i % kColors.length],
      backgroundColor: kColors[i % kColors.length], pointRadius: 0, borderWidth: 1.5,
    }))},
    options: ChartOptions(s.xTitle, s.yTitle),
  });
  chart.$series = s;
  $('chart').dataset.traces = String(s.series.length);
  for (const id of ['download-csv', 'download-png', 'download-svg']) $(id).disabled = false;
  ShowDiagnostics(result);
}

// Drag across a chart to zoom into the times between; double-click to see everything again.
function ZoomOnDrag(canvas, getChart) {
  let start = null;
  const box = Element('div', {style: 'position:absolute;background:rgba(11,92,173,.15);' +
                                     'top:0;bottom:0;display:none;pointer-events:none'});
  canvas.parentElement.append(box);
  canvas.addEventListener('mousedown', (e) => { start = e.offsetX; });
  canvas.addEventListener('mousemove', (e) => {
    if (start === null) return;
    box.style.display = 'block';
    box.style.left = Math.min(start, e.offsetX) + 'px';
    box.style.width = Math.abs(e.offsetX - start) + 'px';
  });
  canvas.addEventListener('mouseup', (e) => {
    const c = getChart();
    box.style.display = 'none';
    if (start !== null && c && Math.abs(e.offsetX - start) > 4) {
      const a = c.scales.x.getValueForPixel(Math.min(start, e.offsetX));
      const b = c.scales.x.getValueForPixel(Math.max(start, e.offsetX));
      c.options.scales.x.min = a;
      c.options.scales.x.max = b;
      c.update();
    }
    start = null;
  });
  canvas.addEventListener('dblclick', () => ResetZoom(getChart()));
}

function ResetZoom(c) {
  if (!c) return;
  delete c.options.scales.x.min;
  delete c.options.scales.x.max;
  c.update();
}

function ShowDiagnostics(result) {
  const box = $('diagnostics');
  box.replaceChildren();
  const warnings = result.warnings || [];
  const list = Element('ul', {id: 'warnings'});
  for (const w of warnings) {
    list.append(Element('li', {class: 'warning', text: `${w.kind}: ${w.message}`}));
  }
  box.append(warnings.length ? list : Element('p', {id: 'warnings', text: 'No warnings.'}));
  const d = result.diagnostics || {};
  const scalars = Element('table', {id: 'diagnostic-values'});
  for (const [k, v] of Object.entries(d)) {
    if (Array.isArray(v) && v.length && typeof v[0] === 'object') {
      const columns = Object.keys(v[0]);
      const table = Element('table', {class: 'diagnostic-table'}, [
        Element('caption', {text: k}),
        Element('tr', {}, columns.map((c) => Element('th', {text: c})))]);
      for (const row of v) {
        table.append(Element('tr', {}, columns.map((c) => Element('td', {
          text: typeof row[c] === 'number' ? Number(row[c].toPrecision(6)).toString() :
            typeof row[c] === 'string' ? row[c] : JSON.stringify(row[c])}))));
      }
      box.append(Element('div', {class: 'diagnostic-scroll'}, [table]));
    } else {
      scalars.append(Element('tr', {}, [Element('th', {text: k}),
        Element('td', {text: typeof v === 'number' ? String(v) : JSON.stringify(v)})]));
    }
  }
  box.prepend(scalars);
}

async function Run() {
  const runModel = JSON.parse(JSON.stringify(model));
  runAbort = new AbortController();
  $('run').disabled = true;
  $('cancel-run').hidden = false;
  $('run-progress').hidden = false;
  $('run-progress').value = 0;
  $('run-status').textContent = 'Sending…';
  try {
    await PostEvents('api/run?name=' + encodeURIComponent(modelName), JSON.stringify(runModel),
                     runAbort.signal, (name, text) => {
      if (name === 'queued') {
        $('run-status').textContent = `Waiting for a free processor: ${JSON.parse(text).position} in the queue`;
      } else if (name === 'started') {
        $('run-status').textContent = 'Running…';
      } else if (name === 'progress') {
        const p = JSON.parse(text);
        $('run-progress').value = p.total > 0 ? 100 * p.done / p.total : 0;
      } else if (name === 'result') {
        const result = JSON.parse(text);
        lastRun = {model: runModel, result, name: modelName};
        DrawResult(runModel, result);
        $('run-status').textContent = 'Done.';
      } else if (name === 'error') {
        const error = JSON.parse(text);
        ShowMessage(error);
        $('run-status').textContent = 'Failed: ' + error.error;
      }
    });
  } catch (e) {
    $('run-status').textContent = e.name === 'AbortError' ? 'Cancelled.' : 'Failed: ' + e.message;
  } finally {
    $('run').disabled = false;
    $('cancel-run').hidden = true;
    $('run-progress').hidden = true;
    runAbort = null;
  }
}

async function DownloadCsv() {
  if (!lastRun) return;
  const reply = await fetch('api/run?format=csv&name=' + encodeURIComponent(lastRun.name),
                            {method: 'POST', body: JSON.stringify(lastRun.model)});
  if (!reply.ok) {
    $('run-status').textContent = 'Failed: ' + (await reply.json()).error;
    return;
  }
  Download(BaseName() + '.csv', await reply.blob());
}

function DownloadPng() {
  const canvas = $('chart');
  const copy = Element('canvas', {width: canvas.width, height: canvas.height});
  const context = copy.getContext('2d');
  context.fillStyle = '#fff';
  context.fillRect(0, 0, copy.width, copy.height);
  context.drawImage(canvas, 0, 0);
  copy.toBlob((blob) => Download(BaseName() + '.png', blob), 'image/png');
}

function Escape(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;',
                                                  '"': '&quot;'})[c]);
}

// The chart as drawn (its zoom included) in SVG: axes with their ticks, lines and a legend.
function ChartSvg(c) {
  const w = 900, h = 500, left = 70, right = 20, top = 40, bottom = 50;
  const xs = c.scales.x, ys = c.scales.y;
  const X = (v) => left + (v - xs.min) / (xs.max - xs.min) * (w - left - right);
  const Y = (v) => h - bottom - (v - ys.min) / (ys.max - ys.min) * (h - top - bottom);
  const parts = [`<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" ` +
                 `viewBox="0 0 ${w} ${h}" font-family="sans-serif" font-size="12">`,
                 `<rect width="${w}" height="${h}" fill="#fff"/>`,
                 `<clipPath id="plot"><rect x="${left}" y="${top}" width="${w - left - right}" ` +
                 `height="${h - top - bottom}"/></clipPath>`];
  for (const t of xs.ticks) {
    parts.push(`<line x1="${X(t.value)}" y1="${top}" x2="${X(t.value)}" y2="${h - bottom}" stroke="#eee"/>`,
               `<text x="${X(t.value)}" y="${h - bottom + 16}" text-anchor="middle">${Escape(t.label)}</text>`);
  }
  for (const t of ys.ticks) {
    parts.push(`<line x1="${left}" y1="${Y(t.value)}" x2="${w - right}" y2="${Y(t.value)}" stroke="#eee"/>`,
               `<text x="${left - 6}" y="${Y(t.value) + 4}" text-anchor="end">${Escape(t.label)}</text>`);
  }
  parts.push(`<rect x="${left}" y="${top}" width="${w - left - right}" height="${h - top - bottom}" fill="none" stroke="#999"/>`,
             `<text x="${(left + w - right) / 2}" y="${h - 12}" text-anchor="middle">${Escape(c.options.scales.x.title.text)}</text>`,
             `<text transform="translate(16 ${(top + h - bottom) / 2}) rotate(-90)" text-anchor="middle">${Escape(c.options.scales.y.title.text)}</text>`);
  let legendX = left;
  c.data.datasets.forEach((d) => {
    const points = d.data.filter((p) => Number.isFinite(p.y))
      .map((p) => `${X(p.x).toFixed(2)},${Y(p.y).toFixed(2)}`).join(' ');
    parts.push(`<polyline clip-path="url(#plot)" fill="none" stroke="${d.borderColor}" stroke-width="1.5" points="${points}"/>`,
               `<rect x="${legendX}" y="14" width="14" height="10" fill="${d.borderColor}"/>`,
               `<text x="${legendX + 18}" y="23">${Escape(d.label)}</text>`);
    legendX += 30 + 7 * d.label.length;
  });
  parts.push('</svg>\n');
  return parts.join('\n');
}

// ---- Fitting ------------------------------------------------------------------------------

let fitChart = null;
let residualChart = null;
let fitSetup = {signals: {}, free: {}};

// The header's column names, as the library reads them (blank and '#' lines skipped).
function CsvColumns(text) {
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    return line.split(',').map((c) => c.trim().replace(/^"(.*)"$/, '$1'));
  }
  return [];
}

function SetData(name, text) {
  data = {name, text, columns: CsvColumns(text).filter((c) => c !== 'time')};
  RenderFit();
}

function RenderFit() {
  const signalsBox = $('signals');
  signalsBox.replaceChildren();
  const freeBox = $('free');
  freeBox.replaceChildren();
  $('fit').disabled = !data;
  if (!data) return;
  const components = (model.components || []).map((c) => c.name);
  signalsBox.append(Element('h3', {text: `What each signal of ${data.name} sees (weights of the components)`}));
  for (const signal of data.columns) {
    const weights = fitSetup.signals[signal] = fitSetup.signals[signal] || {};
    const row = Element('div', {class: 'row', 'data-signal': signal},
                        [Element('strong', {text: signal})]);
    for (const c of components) {
      row.append(Input(c, `signals.${signal}.${c}`, weights[c], (v) => {
        const x = NumberOrName(v);
        if (x === undefined) delete weights[c]; else weights[c] = x;
      }, 5));
    }
    signalsBox.append(row);
  }
  freeBox.append(Element('h3', {text: 'Free parameters (start, bounds)'}));
  const names = Object.keys(model.parameters || {});
  if (!names.length) {
    freeBox.append(Element('p', {class: 'hint', text: 'Give a number a parameter name (in "Parameters") to fit it.'}));
  }
  for (const name of names) {
    const free = fitSetup.free[name];
    const check = Element('input', {type: 'checkbox', id: `free-${name}`});
    check.checked = free !== undefined;
    const row = Element('div', {class: 'row', 'data-parameter': name},
                        [check, Element('label', {for: `free-${name}`, text: name})]);
    const start = free ? free.start : model.parameters[name];
    const entry = {start, min: free && free.min, max: free && free.max};
    const Store = () => {
      if (!check.checked) { delete fitSetup.free[name]; return; }
      const f = {start: Number(entry.start)};
      if (entry.min !== undefined && entry.min !== '') f.min = Number(entry.min);
      if (entry.max !== undefined && entry.max !== '') f.max = Number(entry.max);
      fitSetup.free[name] = f;
    };
    check.addEventListener('change', Store);
    row.append(Input('start', `free.${name}.start`, entry.start, (v) => { entry.start = v; Store(); }, 6),
               Input('min', `free.${name}.min`, entry.min, (v) => { entry.min = v; Store(); }, 6),
               Input('max', `free.${name}.max`, entry.max, (v) => { entry.max = v; Store(); }, 6));
    freeBox.append(row);
  }
}

function FitRequest() {
  const signals = {};
  for (const [signal, weights] of Object.entries(fitSetup.signals)) {
    if (data.columns.includes(signal) && Object.keys(weights).length) signals[signal] = {sees: weights};
  }
  return {
    fit: {experiments: [{name: BaseName(), model, data: data.name, signals}],
          free: fitSetup.free},
    files: {[data.name]: data.text},
  };
}

function Short(v) {
  return v === null || v === undefined ? '—' : Number(Number(v).toPrecision(6)).toString();
}

function ShowFit(result) {
  const body = $('fit-table').querySelector('tbody');
  body.replaceChildren();
  for (const [name, p] of Object.entries(result.parameters)) {
    body.append(Element('tr', {'data-parameter': name}, [
      Element('th', {text: name}),
      Element('td', {class: 'value', 'data-value': String(p.value), text: Short(p.value)}),
      Element('td', {text: p.identifiable === false ? 'not identifiable' : Short(p.standardError)}),
      Element('td', {text: p.interval95 ? `[${Short(p.interval95[0])}, ${Short(p.interval95[1])}]` : '—'}),
    ]));
  }
  $('fit-table').hidden = false;
  $('fit-status').textContent = `${result.converged ? 'Converged' : 'Not converged'} ` +
    `(${result.stopReason}) after ${result.iterations} iterations; residual standard deviation ` +
    Short(result.residualStandardDeviation);
  const datasets = [];
  const residuals = [];
  const experiment = result.experiments[0];
  // As `morvel fit --plot` draws it: the curve on the band's times, over its 95 % band.
  const band = result.confidenceBand.experiments ? result.confidenceBand.experiments[0] : null;
  $('fit-band').textContent = band ? '' :
    `${result.confidenceBand.absentBecause}; the chart shows no band`;
  $('fit-band').hidden = Boolean(band);
  experiment.signals.forEach((s, i) => {
    const color = kColors[i % kColors.length];
    const measured = experiment.times.map((t, k) => ({x: t, y: Num(s.measured[k])}));
    const simulated = band ?
      band.times.map((t, k) => ({x: t, y: Num(band.signals[i].fitted[k])})) :
      experiment.times.map((t, k) => ({x: t, y: Num(s.simulated[k])}));
    datasets.push({type: 'scatter', label: `${s.name} measured`, data: measured,
                   borderColor: color, backgroundColor: color, pointRadius: 2},
                  {type: 'line', label: `${s.name} fitted`, data: simulated, borderColor: color,
                   backgroundColor: color, pointRadius: 0, borderWidth: 1.5});
    if (band) {
      const edge = (sign) => band.times.map((t, k) => ({
        x: t, y: Num(band.signals[i].fitted[k]) + sign * Num(band.signals[i].halfWidth[k])}));
      // The upper edge filled down to the lower one ('+1', the next dataset), light, drawn
      // first (a higher order) so that the points and the curve stay on top.
      datasets.push({type: 'line', label: `${s.name} 95 % confidence band`, data: edge(1),
                     borderWidth: 0, pointRadius: 0, backgroundColor: color + '40', fill: '+1',
                     order: 1},
                    {type: 'line', label: `${s.name} 95 % confidence band, lower edge`,
                     data: edge(-1), borderWidth: 0, pointRadius: 0, fill: false, order: 1,
                     $lowerEdge: true});
    }
    residuals.push({type: 'scatter', label: `${s.name} residual`, borderColor: color,
                    backgroundColor: color, pointRadius: 2,
                    data: experiment.times.map((t, k) => ({x: t, y: Num(s.measured[k]) - Num(s.simulated[k])}))});
  });
  const timeTitle = WithUnit('time', (model.units || {}).time);
  const fitOptions = ChartOptions(timeTitle, WithUnit('signal', (model.units || {}).concentration));
  // One legend entry per band: its lower edge only closes the fill.
  fitOptions.plugins.legend.labels = {filter: (item, chartData) =>
    !chartData.datasets[item.datasetIndex].$lowerEdge};
  if (fitChart) fitChart.destroy();
  fitChart = new Chart($('fit-chart'), {data: {datasets}, options: fitOptions});
  if (residualChart) residualChart.destroy();
  residualChart = new Chart($('residual-chart'), {data: {datasets: residuals},
    options: ChartOptions(timeTitle, 'measured − fitted')});
}

async function Fit() {
  $('fit-error').hidden = true;
  fitAbort = new AbortController();
  $('fit').disabled = true;
  $('cancel-fit').hidden = false;
  $('fit-progress').hidden = false;
  $('fit-status').textContent = 'Sending…';
  try {
    await PostEvents('api/fit', JSON.stringify(FitRequest()), fitAbort.signal, (name, text) => {
      if (name === 'queued') {
        $('fit-status').textContent = `Waiting for a free processor: ${JSON.parse(text).position} in the queue`;
      } else if (name === 'started') {
        $('fit-status').textContent = 'Fitting…';
      } else if (name === 'progress') {
        const p = JSON.parse(text);
        $('fit-status').textContent = `Iteration ${p.iteration}, cost ${Short(p.cost)}, ${p.simulations} simulations`;
      } else if (name === 'result') {
        ShowFit(JSON.parse(text));
      } else if (name === 'error') {
        const error = JSON.parse(text);
        $('fit-error').textContent = error.error;
        $('fit-error').hidden = false;
        $('fit-status').textContent = 'Failed.';
      }
    });
  } catch (e) {
    $('fit-status').textContent = e.name === 'AbortError' ? 'Cancelled.' : 'Failed: ' + e.message;
  } finally {
    $('fit').disabled = !data;
    $('cancel-fit').hidden = true;
    $('fit-progress').hidden = true;
    fitAbort = null;
  }
}

// ---- Examples, import and export ----------------------------------------------------------

let loads = 0;

// Loads an example; the body's data-loads counts the loads done, for those who wait on one.
async function LoadExample(name) {
  await ReadExample(name);
  document.body.dataset.loads = String(++loads);
}

async function ReadExample(name) {
  const text = await (await fetch('examples/' + encodeURIComponent(name))).text();
  const object = JSON.parse(text);
  if (!object.experiments) {
    SetModel(object, name);
    return;
  }
  // A fit file: its first experiment's model and data, its signals and free parameters.
  const experiment = object.experiments[0];
  const modelObject = typeof experiment.model === 'string' ?
    await (await fetch('examples/' + encodeURIComponent(experiment.model))).json() :
    experiment.model;
  fitSetup = {signals: JSON.parse(JSON.stringify(experiment.signals)),
              free: Object.fromEntries(Object.entries(object.free).map(([k, v]) =>
                [k, typeof v === 'number' ? {start: v} : v]))};
  SetModel(modelObject, typeof experiment.model === 'string' ? experiment.model : name);
  const csv = await (await fetch('examples/' + encodeURIComponent(experiment.data))).text();
  SetData(experiment.data, csv);
}

async function Start() {
  const list = (await (await fetch('api/examples')).json()).examples;
  for (const name of list) {
    if (name.endsWith('.json')) $('example').append(Element('option', {value: name, text: name}));
  }
  $('load-example').addEventListener('click', () => LoadExample($('example').value));
  $('import').addEventListener('change', async () => {
    const file = $('import').files[0];
    if (!file) return;
    try {
      SetModel(JSON.parse(await file.text()), file.name);
    } catch (e) {
      ClearMessages();
      $('model-error').textContent = `${file.name}: ${e.message}`;
      $('model-error').hidden = false;
    }
    $('import').value = '';
  });
  $('export').addEventListener('click', () => Download(modelName,
    new Blob([JSON.stringify(model, null, 2) + '\n'], {type: 'application/json'})));
  $('apply-json').addEventListener('click', () => {
    try {
      SetModel(JSON.parse($('model-json').value), modelName);
    } catch (e) {
      ClearMessages();
      $('model-error').textContent = e.message;
      $('model-error').hidden = false;
    }
  });
  $('add-component').addEventListener('click', () => {
    (model.components = model.components || []).push({name: '', speed: ''});
    RenderModel(); Changed();
  });
  $('add-reaction').addEventListener('click', () => {
    (model.reactions = model.reactions || []).push({equation: '', rate: ''});
    RenderModel(); Changed();
  });
  $('add-shape').addEventListener('click', () => {
    const first = (model.components || [])[0];
    model.initial = model.initial || {};
    model.initial[first ? first.name : 'A'] = {constant: 0};
    RenderModel(); Changed();
  });
  $('add-parameter').addEventListener('click', () => {
    model.parameters = model.parameters || {};
    let n = 1;
    while (model.parameters['k' + n] !== undefined) ++n;
    model.parameters['k' + n] = 1;
    RenderModel(); RenderFit(); Changed();
  });
  $('run').addEventListener('click', Run);
  $('cancel-run').addEventListener('click', () => runAbort && runAbort.abort());
  $('reset-zoom').addEventListener('click', () => ResetZoom(chart));
  $('download-csv').addEventListener('click', DownloadCsv);
  $('download-png').addEventListener('click', DownloadPng);
  $('download-svg').addEventListener('click', () => chart && Download(BaseName() + '.svg',
    new Blob([ChartSvg(chart)], {type: 'image/svg+xml'})));
  $('data-file').addEventListener('change', async () => {
    const file = $('data-file').files[0];
    if (file) SetData(file.name, await file.text());
  });
  $('load-example-data').addEventListener('click', () => LoadExample('binding_fit.json'));
  $('fit').addEventListener('click', Fit);
  $('cancel-fit').addEventListener('click', () => fitAbort && fitAbort.abort());
  ZoomOnDrag($('chart'), () => chart);
  ZoomOnDrag($('fit-chart'), () => fitChart);
  await LoadExample(list.includes('binding.json') ? 'binding.json' : list[0]);
}

Start();
