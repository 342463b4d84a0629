// app.js: the page's spine: database and preferences, localisation, the shell
// (sidebar, tabs, categories, notes list, editing a note), toasts and dialogs,
// click delegation and the global keys. Loaded first; every later script uses it.
//
// For later scripts:
// - Extension points: `extend(name, base => function (...) { ... base(...) ... })`,
//   only at the top level of a script. Names are listed in EXTENSIBLE below.
// - Clicks: `clicks(group, rows)` adds one listener group; a row is
//   [selector, (el, ev) => ...] or [selector, handler, { inNote: true }], the
//   selector a CSS selector or a bare attribute name ('data-tv' stands for
//   '[data-tv]'). A match inside the note's editing surface counts only for rows
//   marked inNote: note markup may come from outside and carry our attributes.
//   For each click, groups run in the
//   order they were added; inside a group the first row whose selector matches the
//   clicked element or an ancestor (closest) runs and the rest of the group is
//   skipped. A handler may return a promise; a failure becomes an error toast:
//     clicks('extras', [['[data-e]', el => E[el.dataset.e]?.()], ['[data-tv]', ...]])
// - The shell's own rows hand `data-td` and `data-dt` to `tick(id)` and `drop(id)`
//   (extra.js) and `data-c` to `cmd(name)` (editor.js), looked up at click time,
//   so a missing function does nothing; `data-c` only runs with an open note,
//   except "print". Ctrl+P calls `printNote()` when defined, else window.print().
// - Input in `#ed` and `#ttl` already calls `touch()`: extend `touch` rather than
//   adding another input listener that saves.
// - `save()` writes at once when the last write is 150 ms old or more, and
//   otherwise coalesces into one write 150 ms after the last call (at most 1 s
//   late). `window.__PLUMO_FLUSH__()` writes a pending change now; tests that read
//   localStorage right after an action call it first.
// - Texts: `addL({ key: [english, french] })` once per script; `t(key)`.
// - Dialogs: `#dlg` is shared (fill it, then `showModal()` unless open);
//   `ask(text)` resolves to true for yes; `askText(text, value)` resolves to the
//   typed text or null.
// - `tour(i)` shows step i of the tutorial in `#dlg`; the "❓" control (data-e
//   "tour") reaches it through the editor's command table.

// Functions later scripts may extend; `grep "extend('"` lists every extension.
// `img` (editor.js) and `tasks` (extra.js) are declared by their own scripts.
const EXTENSIBLE = ['render', 'open', 'save', 'touch', 'list', 'flush', 'gate', 'hid', 'img', 'tasks']
function extend(name, wrap) {
  if (!EXTENSIBLE.includes(name)) throw new Error('not extensible: ' + name)
  const base = window[name]
  if (typeof base !== 'function') throw new Error('nothing to extend yet: ' + name)
  window[name] = wrap(base)
}

// Hooks of the app lock, permissive until system.js replaces them.
function hid(note) { return false }
function gate() { return Promise.resolve(true) }

const VER = '1.2.1'
const TR = window.__PLUMO__
const STORE = 'plumo'
const PREF_STORE = 'plumo_pref'
const BROKEN_STORE = 'plumo_broken_'
const SAVE_GAP = 150
const SAVE_MAX = 1000
const LIST_DELAY = 400
const TOAST_MS = 4000
const MAKER = {
  name: 'Plumo Notes',
  site: 'https://github.com/plumo-notes',
  donate: 'https://github.com/sponsors/plumo-notes',
}
const $ = sel => document.querySelector(sel)

// Localisation: one table per language, the same keys in both.
const L = { en: {}, fr: {} }
function addL(pairs) {
  for (const [k, [en, fr]] of Object.entries(pairs)) { L.en[k] = en; L.fr[k] = fr }
}
function t(key) { return L[db.lang]?.[key] }

addL({
  cats: [['Prompts', 'App ideas', 'Books to read', 'Movies to watch'],
    ['Prompts', 'Idées d’apps', 'Livres à lire', 'Films à voir']],
  steps: [[
    ["Welcome to Plumo", "Your notes stay on this PC. Pick a category on the left or add your own with “+ Category”."],
    ["Write & format", "Click “+ New note”. Use the two toolbars for styles, lists, tables and images. Paste code and it is colorized automatically."],
    ["Tasks & planner", "Add tasks with a date and time, switch between List and Month. Reminders keep working when Plumo is closed to the tray."],
    ["Library", "Add up to 10 PDFs. Plumo remembers your page, percentage read and reading time for each book."],
    ["Share & export", "Use 📤 to send a note by Wi-Fi, Bluetooth, Telegram, WhatsApp, email or Drive, or export to DOCX, PDF, MD, TXT. Shortcuts: Ctrl+N new note, Ctrl+F search, Ctrl+P print."],
  ], [
    ["Bienvenue dans Plumo", "Vos notes restent sur ce PC. Choisissez une catégorie à gauche ou créez la vôtre avec « + Catégorie »."],
    ["Écrire et mettre en forme", "Cliquez sur « + Nouvelle note ». Les deux barres d’outils gèrent styles, listes, tableaux et images. Le code collé est colorisé automatiquement."],
    ["Tâches et planning", "Ajoutez des tâches avec date et heure, basculez entre Liste et Mois. Les rappels fonctionnent même quand Plumo est réduite dans la barre système."],
    ["Bibliothèque", "Ajoutez jusqu’à 10 PDF. Plumo retient la page, le pourcentage lu et le temps de lecture de chaque livre."],
    ["Partager et exporter", "Utilisez 📤 pour envoyer une note par Wi-Fi, Bluetooth, Telegram, WhatsApp, e-mail ou Drive, ou exportez en DOCX, PDF, MD, TXT. Raccourcis : Ctrl+N nouvelle note, Ctrl+F recherche, Ctrl+P imprimer."],
  ]],
  notes: ["Notes", "Notes"],
  tasks: ["Tasks & Planner", "Tâches & Planning"],
  newcat: ["+ Category", "+ Catégorie"],
  all: ["All notes", "Toutes les notes"],
  newnote: ["+ New note", "+ Nouvelle note"],
  search: ["Search…", "Rechercher…"],
  untitled: ["Untitled", "Sans titre"],
  close: ["Close", "Fermer"],
  by: ["Made by", "Créé par"],
  catname: ["Category name", "Nom de la catégorie"],
  confirm: ["Delete?", "Supprimer ?"],
  lib: ["Library", "Bibliothèque"],
  start: ["Start at login (reminders keep working in the tray)", "Démarrer à l’ouverture de session (les rappels restent actifs dans la barre système)"],
  yes: ["Yes", "Oui"],
  no: ["No", "Non"],
  delc1: ["This category contains {n} note(s). Are you sure you want to delete it?", "Cette catégorie contient {n} note(s). Voulez-vous vraiment la supprimer ?"],
  delc2: ["Deleting is permanent and cannot be undone. Do you want to go further?", "La suppression est définitive et irréversible. Voulez-vous continuer ?"],
  donate: ["Buy me a coffee", "Offrez-moi un café"],
  next: ["Next", "Suivant"],
  skip: ["Skip", "Passer"],
  done: ["Let’s go", "C’est parti"],
  title: ["Title", "Titre"],
  words: ["words", "mots"],
  created: ["Created", "Créée"],
  modified: ["Modified", "Modifiée"],
  findph: ["Find in this note…", "Chercher dans cette note…"],
  auto: ["auto", "auto"],
  tbl_r: ["Rows", "Lignes"],
  tbl_c: ["Columns", "Colonnes"],
  insert: ["Insert", "Insérer"],
  cancel: ["Cancel", "Annuler"],
  tip_bold: ["Bold (Ctrl+B)", "Gras (Ctrl+B)"],
  tip_italic: ["Italic (Ctrl+I)", "Italique (Ctrl+I)"],
  tip_underline: ["Underline (Ctrl+U)", "Souligné (Ctrl+U)"],
  tip_hl: ["Highlight text", "Surligner le texte"],
  tip_mono: ["Code font", "Police code"],
  tip_sm: ["Smaller text", "Réduire le texte"],
  tip_lg: ["Larger text", "Agrandir le texte"],
  tip_img: ["Insert image", "Insérer une image"],
  tip_print: ["Print (Ctrl+P)", "Imprimer (Ctrl+P)"],
  tip_del: ["Delete note", "Supprimer la note"],
  tip_share: ["Share note", "Partager la note"],
  tip_h1: ["Heading 1 (Ctrl+Alt+1)", "Titre 1 (Ctrl+Alt+1)"],
  tip_h2: ["Heading 2 (Ctrl+Alt+2)", "Titre 2 (Ctrl+Alt+2)"],
  tip_p: ["Normal paragraph (Ctrl+Alt+0)", "Paragraphe normal (Ctrl+Alt+0)"],
  tip_ul: ["Bullet list (Ctrl+Shift+8)", "Liste à puces (Ctrl+Shift+8)"],
  tip_ol: ["Numbered list (Ctrl+Shift+7)", "Liste numérotée (Ctrl+Shift+7)"],
  tip_check: ["Checkbox", "Case à cocher"],
  tip_quote: ["Quote", "Citation"],
  tip_left: ["Align left (Ctrl+Shift+L)", "Aligner à gauche (Ctrl+Shift+L)"],
  tip_center: ["Center (Ctrl+Shift+E)", "Centrer (Ctrl+Shift+E)"],
  tip_right: ["Align right (Ctrl+Shift+R)", "Aligner à droite (Ctrl+Shift+R)"],
  tip_just: ["Justify (Ctrl+Shift+J)", "Justifier (Ctrl+Shift+J)"],
  tip_link: ["Insert link (Ctrl+K)", "Insérer un lien (Ctrl+K)"],
  tip_strike: ["Strikethrough", "Barré"],
  tip_table: ["Insert table (Ctrl+Shift+T)", "Insérer un tableau (Ctrl+Shift+T)"],
  tip_hr: ["Horizontal line", "Ligne horizontale"],
  tip_undo: ["Undo (Ctrl+Z)", "Annuler (Ctrl+Z)"],
  tip_redo: ["Redo (Ctrl+Y)", "Rétablir (Ctrl+Y)"],
  tip_clear: ["Clear formatting", "Effacer la mise en forme"],
  tip_find: ["Find in this note (Ctrl+Shift+F)", "Chercher dans cette note (Ctrl+Shift+F)"],
  tip_math: ["Math formula (Ctrl+Shift+M)", "Formule mathématique (Ctrl+Shift+M)"],
  tip_chart: ["Chart from a table (Ctrl+Shift+G)", "Graphique depuis un tableau (Ctrl+Shift+G)"],
  tip_draw: ["Drawing / diagram (Ctrl+Shift+D)", "Dessin / diagramme (Ctrl+Shift+D)"],
  tip_lang: ["Spell-check language (click to change)", "Langue de correction (cliquer pour changer)"],
  tip_font: ["Font", "Police"],
  tip_col: ["Text color", "Couleur du texte"],
  tip_exp: ["Export", "Exporter"],
  t_ra: ["Row below", "Ligne dessous"],
  t_rb: ["Row above", "Ligne dessus"],
  t_ca: ["Column right", "Colonne à droite"],
  t_cb: ["Column left", "Colonne à gauche"],
  t_rd: ["Delete row", "Supprimer la ligne"],
  t_cd: ["Delete column", "Supprimer la colonne"],
  t_td: ["Delete table", "Supprimer le tableau"],
  t_ch: ["Chart from this table", "Graphique depuis ce tableau"],
  add: ["Add", "Ajouter"],
  tdesc: ["New task…", "Nouvelle tâche…"],
  none: ["No date", "Sans date"],
  list: ["List", "Liste"],
  month: ["Month", "Mois"],
  tt: ['Notes, tasks, books and passwords that never leave your computer.',
    'Notes, tâches, livres et mots de passe qui ne quittent jamais votre ordinateur.'],
  ok: ['OK', 'OK'],
  broken: ['The saved notes could not be read. A copy was kept aside and Plumo started empty.',
    'Les notes enregistrées étaient illisibles. Une copie a été mise de côté et Plumo a démarré à vide.'],
  nohost: ['Only available in the Plumo desktop app', 'Disponible uniquement dans l’application Plumo'],
})

// ---- Database and preferences ----

function uid() { return Date.now().toString(36) + Math.random().toString(36).slice(2, 5) }
function p2(n) { return String(n).padStart(2, '0') }
function fd(ms) {
  const d = new Date(ms)
  return p2(d.getDate()) + '/' + p2(d.getMonth() + 1) + '/' + p2(d.getFullYear() % 100)
}
function fdt(ms) {
  const d = new Date(ms)
  return fd(ms) + ' ' + p2(d.getHours()) + ':' + p2(d.getMinutes())
}

function readStore(key) {
  try { return localStorage.getItem(key) } catch { return null }
}
function parseRecord(text) {
  const v = JSON.parse(text)
  if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('not a record')
  return v
}

// An unreadable record is copied aside before anything may overwrite it;
// an identical copy kept by an earlier start is not made twice.
function keepBroken(text) {
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i)
      if (k.startsWith(BROKEN_STORE) && localStorage.getItem(k) === text) return 'kept before'
    }
    let key = BROKEN_STORE + Date.now()
    for (let n = 1; localStorage.getItem(key) !== null; n++) key = BROKEN_STORE + Date.now() + '_' + n
    localStorage.setItem(key, text)
    return 'kept'
  } catch {
    return ''
  }
}

function defaultCats(lang) {
  return L[lang].cats.map((name, i) => ({ id: 'c' + i, name }))
}

const lg = String(navigator.language || '').toLowerCase().startsWith('fr') ? 'fr' : 'en'
const storedDb = readStore(STORE)
const FRESH = !storedDb
let db
// Text of an unreadable record that could not be copied aside yet: plain saves
// keep trying the copy and never overwrite the record until it succeeds.
let brokenText = null
let brokenNotice = false
if (storedDb) {
  try {
    db = parseRecord(storedDb)
  } catch {
    const kept = keepBroken(storedDb)
    if (!kept) brokenText = storedDb
    brokenNotice = kept !== 'kept before'
  }
}
const SEALED = !!(db && db.sealed)
let PREF = {}
try { PREF = parseRecord(readStore(PREF_STORE)) } catch { PREF = {} }

if (SEALED) {
  db = { lang: PREF.lang || lg, theme: PREF.theme || 'light', cats: [], notes: [], todos: [], tour: 1 }
} else if (!db) {
  db = { lang: lg, theme: 'light', cats: defaultCats(lg), notes: [], todos: [] }
} else {
  // A record from elsewhere may lack what every redraw relies on.
  if (db.lang !== 'en' && db.lang !== 'fr') db.lang = lg
  if (!db.theme) db.theme = 'light'
  for (const k of ['cats', 'notes', 'todos']) if (!Array.isArray(db[k])) db[k] = []
}
if (!db.lib) db.lib = { books: [], secs: 0, view: 'flow' }
// The stand-in for a sealed record; it must never be written over that record.
const PLACEHOLDER = SEALED ? db : null

function prefRecord() {
  const p = { lang: db.lang, theme: db.theme }
  if (PREF.priv !== undefined) p.priv = PREF.priv
  return p
}

let lastWrite = -Infinity
let saveTimer = 0
let firstDeferred = 0

// Writing a multi-megabyte record costs milliseconds, so a burst of saves
// (typing) becomes one write after the burst; a lone save still writes at once.
function save() {
  const now = performance.now()
  if (!saveTimer && now - lastWrite >= SAVE_GAP) return writeDb()
  if (!firstDeferred) firstDeferred = now
  clearTimeout(saveTimer)
  const wait = Math.max(0, Math.min(SAVE_GAP, firstDeferred + SAVE_MAX - now))
  saveTimer = setTimeout(() => writeDb(), wait)
}

function cancelSave() {
  clearTimeout(saveTimer)
  saveTimer = 0
  firstDeferred = 0
}

function writeDb() {
  cancelSave()
  if (db === PLACEHOLDER) return
  lastWrite = performance.now()
  if (brokenText !== null) {
    if (!keepBroken(brokenText)) return toast('Storage error')
    brokenText = null
  }
  try {
    localStorage.setItem(STORE, JSON.stringify(db))
    localStorage.setItem(PREF_STORE, JSON.stringify(prefRecord()))
  } catch {
    toast('Storage error')
  }
}

// Writes a pending change now; the host calls it before quitting.
function flush() {
  if (saveTimer) writeDb()
}

// ---- Page state ----

let tab = 'notes'
let cat = 'all'
let cur = null
let listTimer = 0
let toastTimer = 0

function cur_() { return db.notes.find(n => n.id === cur) }

// ---- Small services ----

function esc(s) {
  return String(s).replace(/[&<>"']/g, c => ESC[c])
}
const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

function errorText(e) {
  if (typeof e === 'string') return e
  return 'Error: ' + (e && e.message ? e.message : String(e))
}

function toast(msg) {
  const el = $('#toast')
  el.textContent = msg
  el.hidden = false
  // Above any open modal dialog, which sits in the top layer.
  if (el.showPopover) {
    if (el.matches(':popover-open')) el.hidePopover()
    el.showPopover()
  }
  clearTimeout(toastTimer)
  toastTimer = setTimeout(() => {
    el.hidden = true
    if (el.hidePopover && el.matches(':popover-open')) el.hidePopover()
  }, TOAST_MS)
}

function makeDialog(html) {
  const d = document.createElement('dialog')
  d.innerHTML = html
  d.addEventListener('close', () => d.remove())
  document.body.append(d)
  d.showModal()
  return d
}

function ask(msg) {
  return new Promise(resolve => {
    const d = makeDialog(`<p>${esc(msg)}</p><div class="sg">` +
      `<button class="pri" value="y">${esc(t('yes'))}</button><button value="n">${esc(t('no'))}</button></div>`)
    for (const b of d.querySelectorAll('button')) b.addEventListener('click', () => d.close(b.value))
    d.addEventListener('close', () => resolve(d.returnValue === 'y'))
  })
}

// A modal text prompt: resolves to the typed text, or null when cancelled.
function askText(msg, value = '') {
  return new Promise(resolve => {
    const d = makeDialog(`<p>${esc(msg)}</p><input class="wide" autocomplete="off">` +
      `<div class="sg"><button class="pri" value="ok">${esc(t('ok'))}</button>` +
      `<button value="">${esc(t('cancel'))}</button></div>`)
    const input = d.querySelector('input')
    input.value = value
    input.addEventListener('keydown', ev => {
      if (ev.key === 'Enter' && !ev.isComposing) { ev.preventDefault(); d.close('ok') }
    })
    for (const b of d.querySelectorAll('button')) b.addEventListener('click', () => d.close(b.value))
    d.addEventListener('close', () => resolve(d.returnValue === 'ok' ? input.value : null))
    input.focus()
  })
}

// Only these schemes leave the page; anything else (javascript:, file:, data:) is dropped.
const LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:']
function linkUrl(s) {
  try {
    const u = new URL(s)
    return LINK_SCHEMES.includes(u.protocol) ? u : null
  } catch {
    return null
  }
}

function open_(url) {
  const u = linkUrl(url)
  if (!u) return
  if (TR && TR.opener) {
    Promise.resolve().then(() => TR.opener.openUrl(u.href)).catch(e => toast(errorText(e)))
  } else {
    // A plain browser: a new window, through a detached link since `open` is ours.
    const a = document.createElement('a')
    a.href = u.href
    a.target = '_blank'
    a.rel = 'noopener'
    a.click()
  }
}

// ---- Searching notes by their visible text ----

const TEXT_CACHE = new WeakMap()
const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' }
const BLOCK_TAG = /^<\/?(?:address|article|aside|blockquote|br|dd|div|dl|dt|figcaption|figure|h[1-6]|hr|li|ol|p|pre|section|table|tbody|td|tfoot|th|thead|tr|ul)\b/i

function decodeEntity(all, name) {
  if (name[0] === '#') {
    const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10)
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all
  }
  if (!(name in NAMED)) {
    const box = document.createElement('textarea')
    box.innerHTML = all
    NAMED[name] = box.value
  }
  return NAMED[name]
}

// Text a reader sees, from the stored markup: no tag names, attributes or picture data.
function htmlText(html) {
  return html
    .replace(/<!--[\s\S]*?-->|<(script|style|title)\b[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<(?:[^>"']|"[^"]*"|'[^']*')*>/g, tag => BLOCK_TAG.test(tag) ? ' ' : '')
    .replace(/&(#[xX][0-9a-fA-F]+|#\d+|[a-zA-Z][a-zA-Z0-9]*);/g, decodeEntity)
    .replace(/\s+/g, ' ')
}

// The searched text of a note: its title followed by its visible text, in lower case.
function searchText(n) {
  const html = String(n.html || '')
  const title = String(n.title || '')
  let c = TEXT_CACHE.get(n)
  if (!c || c.html !== html) {
    c = { html, title: null, body: htmlText(html), text: '' }
    TEXT_CACHE.set(n, c)
  }
  if (c.title !== title) {
    c.title = title
    c.text = (title + c.body).toLowerCase()
  }
  return c.text
}

// Derives the texts ahead of the first search, a slice at a time between other work.
function warmSearch(from = 0) {
  const end = performance.now() + 8
  let i = from
  for (; i < db.notes.length && performance.now() < end; i++) searchText(db.notes[i])
  if (i < db.notes.length) setTimeout(() => warmSearch(i), 50)
}

// ---- The shell ----

function render() {
  const root = document.documentElement
  root.dataset.theme = db.theme
  root.lang = db.lang
  for (const el of document.querySelectorAll('[data-i]')) {
    const s = t(el.dataset.i)
    if (s !== undefined) el.textContent = s
  }
  $('#lang').textContent = String(db.lang).toUpperCase()
  $('#q').placeholder = t('search')
  $('#ttl').placeholder = t('title')
  $('#nt').placeholder = t('tdesc')
  $('#notes').hidden = tab !== 'notes'
  $('#tasks').hidden = tab !== 'tasks'
  $('#lib').hidden = tab !== 'lib'
  $('#vault').hidden = tab !== 'vault'
  for (const b of document.querySelectorAll('nav [data-tab]')) b.classList.toggle('on', b.dataset.tab === tab)
  drawCats()
  list()
  if (typeof tasks === 'function') tasks()
}

function drawCats() {
  const all = `<button data-cat="all"${cat === 'all' ? ' class="on"' : ''}>${esc(t('all'))}</button>`
  $('#cats').innerHTML = all + db.cats.map(c =>
    `<button data-cat="${esc(c.id)}"${c.id === cat ? ' class="on"' : ''}>${esc(c.name)} ` +
    `<span data-dc="${esc(c.id)}">✕</span></button>`).join('')
}

// List items are kept per note and rebuilt only when what they show changes:
// re-parsing a thousand items on every search keystroke costs more than a frame.
const ITEMS = new Map()

function itemFor(n) {
  const title = n.title || t('untitled')
  const on = n.id === cur
  const sig = title + '\u0000' + n.ts + '\u0000' + on
  let c = ITEMS.get(n.id)
  if (!c || c.sig !== sig) {
    const el = document.createElement('div')
    el.className = on ? 'it on' : 'it'
    el.dataset.n = n.id
    const small = document.createElement('small')
    small.textContent = n.ts ? fdt(n.ts) : ''
    el.append(title, small)
    c = { sig, el }
    ITEMS.set(n.id, c)
  }
  return c.el
}

function list() {
  const q = $('#q').value.toLowerCase()
  const shown = db.notes.filter(n => !hid(n) && (cat === 'all' || n.cat === cat) && (!q || searchText(n).includes(q)))
  shown.sort((a, b) => (b.ts || 0) - (a.ts || 0))
  const els = shown.map(itemFor)
  const box = $('#items')
  const kids = box.children
  if (els.length !== kids.length || els.some((el, i) => el !== kids[i])) box.replaceChildren(...els)
  if (ITEMS.size > db.notes.length + 64) {
    const ids = new Set(db.notes.map(n => n.id))
    for (const id of ITEMS.keys()) if (!ids.has(id)) ITEMS.delete(id)
  }
}

// The shell's note opener keeps its short name; the browser's window.open is not used.
// eslint-disable-next-line no-redeclare
function open(id) {
  cur = id
  const n = cur_()
  $('#ttl').value = n ? n.title || '' : ''
  const ed = $('#ed')
  ed.innerHTML = n ? n.html || '' : ''
  ed.contentEditable = n ? 'true' : 'false'
  list()
}

function touch() {
  const n = cur_()
  if (!n) return
  n.title = $('#ttl').value
  n.html = $('#ed').innerHTML
  n.ts = Date.now()
  save()
  clearTimeout(listTimer)
  listTimer = setTimeout(() => list(), LIST_DELAY)
}

function newNote() {
  const c = cat === 'all' ? db.cats[0]?.id : cat
  if (!c) return
  const now = Date.now()
  const n = { id: uid(), cat: c, title: '', html: '', ts: now, cr: now }
  db.notes.push(n)
  save()
  open(n.id)
  $('#ttl').focus()
  render()
}

function removeWhere(arr, pred) {
  for (let i = arr.length - 1; i >= 0; i--) if (pred(arr[i])) arr.splice(i, 1)
}

async function selCat(id) {
  const c = db.cats.find(x => x.id === id)
  if (c && c.lk && !(await gate())) return
  cat = id
  tab = 'notes'
  render()
}

async function addCat() {
  const name = (await askText(t('catname')))?.trim()
  if (!name) return
  db.cats.push({ id: uid(), name })
  save()
  render()
}

async function delCat(id) {
  const c = db.cats.find(x => x.id === id)
  if (!c) return
  const k = db.notes.filter(n => n.cat === id).length
  if (c.lk && !(await gate())) return
  if (k > 0) {
    if (!(await ask(t('delc1').replace('{n}', k)))) return
    if (!(await ask(t('delc2')))) return
  } else if (!(await ask(t('confirm')))) {
    return
  }
  removeWhere(db.cats, x => x.id === id)
  removeWhere(db.notes, n => n.cat === id)
  cat = 'all'
  open(null)
  save()
  render()
}

function toggleTheme() {
  db.theme = db.theme === 'dark' ? 'light' : 'dark'
  save()
  render()
}

function toggleLang() {
  db.lang = db.lang === 'fr' ? 'en' : 'fr'
  save()
  render()
}

function showTab(name) {
  tab = name
  render()
}

// ---- About box ----

function about() {
  const d = $('#dlg')
  d.className = ''
  d.innerHTML = `<h2>Plumo</h2>` +
    `<p data-about>v${VER} — ${esc(t('by'))} <a href="${esc(MAKER.site)}">${esc(MAKER.name)}</a></p>` +
    `<p>${esc(t('tt'))}</p>` +
    `<p><button class="pri" data-url="${esc(MAKER.donate)}">☕ ${esc(t('donate'))}</button></p>` +
    `<button data-close>${esc(t('close'))}</button>`
  d.querySelector('a').addEventListener('click', ev => { ev.preventDefault(); open_(MAKER.site) })
  d.querySelector('[data-url]').addEventListener('click', () => open_(MAKER.donate))
  d.querySelector('[data-close]').addEventListener('click', () => d.close())
  if (!d.open) d.showModal()
  setTimeout(() => addStartOption(d), 50)
}

function addStartOption(d) {
  // The dialog may have been closed or refilled in the meantime.
  if (!d.open || !d.querySelector('[data-about]') || d.querySelector('[data-start]')) return
  const p = document.createElement('p')
  p.innerHTML = `<label><input type="checkbox" data-start> ${esc(t('start'))}</label>`
  const box = p.querySelector('input')
  d.append(p)
  if (TR && TR.autostart) {
    Promise.resolve().then(() => TR.autostart.isEnabled()).then(on => { box.checked = !!on }, () => {})
  }
  box.addEventListener('change', () => {
    const on = box.checked
    Promise.resolve().then(() => {
      if (!TR || !TR.autostart) throw new Error(t('nohost'))
      return on ? TR.autostart.enable() : TR.autostart.disable()
    }).catch(e => { box.checked = !on; toast(errorText(e)) })
  })
}

// ---- Tutorial ----

function tour(i = 0) {
  const steps = t('steps')
  const last = i >= steps.length - 1
  const d = $('#dlg')
  d.className = ''
  d.innerHTML = `<h2></h2><p></p><div class="sg"><button data-skip>${esc(t('skip'))}</button>` +
    `<button class="pri" data-go>${esc(t(last ? 'done' : 'next'))}</button></div>` +
    `<small>${i + 1}/${steps.length}</small>`
  d.querySelector('h2').textContent = steps[i][0]
  d.querySelector('p').textContent = steps[i][1]
  d.querySelector('[data-skip]').addEventListener('click', () => d.close())
  d.querySelector('[data-go]').addEventListener('click', () => last ? d.close() : tour(i + 1))
  if (!d.open) d.showModal()
  db.tour = 1
  save()
}

// ---- Commands handed to later scripts ----

function callLater(name, ...args) {
  const f = window[name]
  if (typeof f === 'function') return f(...args)
}

function runCommand(name, el, ev) {
  if (!cur_() && name !== 'print') return
  return callLater('cmd', name, el, ev)
}

function print_() {
  if (typeof printNote === 'function') return printNote()
  window.print()
}

function bookOpen() {
  const v = $('#viewer')
  return !!v && !v.hidden
}

// ---- Click delegation ----

const CLICKS = []
function clicks(group, rows) {
  rows = rows.map(([sel, act, opts]) => [/^data-[\w-]+$/.test(sel) ? `[${sel}]` : sel, act, !!opts?.inNote])
  CLICKS.push({ group, rows })
}

function dispatchClick(ev) {
  if (!(ev.target instanceof Element)) return
  for (const { rows } of CLICKS) {
    for (const [sel, act, inNote] of rows) {
      const el = ev.target.closest(sel)
      if (!el || (!inNote && el.closest('#ed'))) continue
      try {
        const r = act(el, ev)
        if (r && typeof r.catch === 'function') r.catch(e => toast(errorText(e)))
      } catch (e) {
        toast(errorText(e))
      }
      break
    }
  }
}

const TEXT_INPUTS = new Set(['text', 'search', 'password', 'email', 'url', 'tel', 'number'])
function keepFocus(ev) {
  const el = ev.target
  if (!(el instanceof Element) || !el.closest('.nofocus')) return
  if (el.matches('textarea') || (el.matches('input') && TEXT_INPUTS.has(el.type))) return
  ev.preventDefault()
}

function globalKeys(ev) {
  if (!ev.ctrlKey) return
  const k = ev.key.toLowerCase()
  if (k === 'n') {
    ev.preventDefault()
    showTab('notes')
    $('#new').click()
  } else if (k === 'f' && !ev.shiftKey && !bookOpen()) {
    ev.preventDefault()
    showTab('notes')
    $('#q').focus()
  } else if (k === 'p' && tab === 'notes') {
    ev.preventDefault()
    print_()
  }
}

document.addEventListener('click', ev => dispatchClick(ev))
document.addEventListener('mousedown', ev => keepFocus(ev))
window.addEventListener('keydown', ev => globalKeys(ev))
$('#q').addEventListener('input', () => list())
$('#ed').addEventListener('input', () => touch())
$('#ttl').addEventListener('input', () => touch())
window.__PLUMO_FLUSH__ = () => flush()
window.addEventListener('pagehide', () => flush())
document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') flush() })

clicks('shell', [
  ['[data-lk]', () => {}],
  ['[data-dc]', el => delCat(el.dataset.dc)],
  ['[data-cat]', el => selCat(el.dataset.cat)],
  ['[data-n]', el => open(el.dataset.n)],
  ['[data-td]', el => callLater('tick', el.dataset.td)],
  ['[data-dt]', el => callLater('drop', el.dataset.dt)],
  ['button[data-tab]', el => showTab(el.dataset.tab)],
  ['#theme', () => toggleTheme()],
  ['#lang', () => toggleLang()],
  ['#addcat', () => addCat()],
  ['#new', () => newNote()],
  ['#about', () => about()],
  ['button[data-c]', (el, ev) => runCommand(el.dataset.c, el, ev)],
])

render()
open(null)
if (brokenNotice) toast(t('broken'))
setTimeout(() => warmSearch(), 300)
