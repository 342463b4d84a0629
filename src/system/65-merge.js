// ---- Merging a backup ----
// A backup comes from outside: its lists are checked record by record against
// the kinds the database uses (unknown fields are left behind), notes that come
// in are cleaned like pasted markup, covers are kept only as pictures. Any record of a
// wrong shape refuses the whole backup.

const ID_MAX = 200
const BOOKS_MAX = 10
// Longest texts a backup may bring. Names and titles are cut to SHORT_MAX (the
// notes list lays every title out); a longer body refuses the backup.
const SHORT_MAX = 1000
const TEXT_MAX = 1024 * 1024
const NOTE_MAX = 64 * 1024 * 1024
const LIST_MAX = 100000
const KINDS = {
  t: v => typeof v === 'string',
  s: v => typeof v === 'string' && v.length <= TEXT_MAX,
  h: v => typeof v === 'string' && v.length <= NOTE_MAX,
  n: v => typeof v === 'number' && Number.isFinite(v),
  f: v => v === 0 || v === 1 || typeof v === 'boolean',
  l: v => Array.isArray(v) && v.length <= LIST_MAX && v.every(x => x && typeof x === 'object' && !Array.isArray(x)),
}
// t: a name or title, cut to SHORT_MAX; s: a text; h: a note's markup; n: number; f: flag; l: list of records.
const SHAPES = {
  cats: { name: 't', lk: 'f' },
  notes: { cat: 's', title: 't', html: 'h', ts: 'n', cr: 'n', lm: 't' },
  todos: { text: 's', due: 't', done: 'f', n: 'f' },
  vault: { site: 't', user: 't', pw: 's', note: 's', ts: 'n' },
  books: { path: 's', name: 't', fmt: 't', page: 'n', max: 'n', total: 'n', secs: 'n', cv: 's', u: 'n', sf: 'n', hl: 'l', bm: 'l' },
}

// The first `max` characters, never half of a surrogate pair.
function cutField(s, max) {
  if (s.length <= max) return s
  const end = /[\ud800-\udbff]/.test(s[max - 1]) ? max - 1 : max
  return s.slice(0, end)
}

function checkList(list, shape, what) {
  if (list === undefined || list === null) return []
  if (!Array.isArray(list)) throw new Error('not a list: ' + what)
  if (list.length > LIST_MAX) throw new Error('too many records: ' + what)
  return list.map(r => {
    if (!r || typeof r !== 'object' || Array.isArray(r)) throw new Error('not a record: ' + what)
    if (typeof r.id !== 'string' || !r.id || r.id.length > ID_MAX) throw new Error('bad id: ' + what)
    const out = { id: r.id }
    for (const [k, kind] of Object.entries(shape)) {
      if (r[k] === undefined) continue
      if (!KINDS[kind](r[k])) throw new Error(`bad ${k}: ${what}`)
      out[k] = kind === 't' ? cutField(r[k], SHORT_MAX) : r[k]
    }
    return out
  })
}

// The editor's paste sanitiser, which keeps the app's figure, formula, table and code markup.
function cleanNote(html) { return cleanPaste(html) }

// The lists of a backup's database, checked and cleaned; throws when one is not of our shape.
function checkBackupLists(o) {
  if (!o || typeof o !== 'object' || Array.isArray(o)) throw new Error('no database')
  const lib = o.lib === undefined || o.lib === null ? {} : o.lib
  if (typeof lib !== 'object' || Array.isArray(lib)) throw new Error('bad lib')
  const r = {
    cats: checkList(o.cats, SHAPES.cats, 'cats'),
    notes: checkList(o.notes, SHAPES.notes, 'notes'),
    todos: checkList(o.todos, SHAPES.todos, 'todos'),
    vault: checkList(o.vault, SHAPES.vault, 'vault'),
    books: checkList(lib.books, SHAPES.books, 'books'),
  }
  for (const b of r.books) if (b.cv !== undefined && !/^data:image\//i.test(b.cv)) delete b.cv
  return r
}

// Whether B's record `r` goes in over A's record `a` (none when absent).
function takes(a, r) {
  return !a || (Number(r.ts) || 0) > (Number(a.ts) || 0)
}

// A is kept in order; B's new ids go to the end; B replaces A's record only with
// a newer `ts`. `take` prepares each record of B that goes in.
function mergeList(a, b, take = r => r) {
  const out = a.slice()
  const at = new Map(out.map((r, i) => [r.id, i]))
  for (const r of b) {
    const i = at.get(r.id)
    if (i === undefined) {
      at.set(r.id, out.length)
      out.push(take(r))
    } else if (takes(out[i], r)) {
      out[i] = take(r)
    }
  }
  return out
}

// Records a backup brings: past this many, the user is asked first.
const MERGE_ASK = 20000
// Cleaning runs this long between turns of the page.
const MERGE_SLICE_MS = 8

function backupSize(b) {
  return b.cats.length + b.notes.length + b.todos.length + b.vault.length + b.books.length
}

// The current database with a backup's checked lists (checkBackupLists) merged
// in, as a new record: `db` itself is not touched, so a failure later leaves it
// as it was. The notes that come in are cleaned first, a slice at a time with
// the page answering in between (`progress(done, total)` follows); the merge
// itself then runs in one go on the database as it is by then.
async function mergeLists(b, progress = () => {}) {
  const have = new Map((db.notes || []).map(n => [n.id, n]))
  const dirty = b.notes.filter(n => n.html !== undefined && takes(have.get(n.id), n))
  const cleaned = new Map()
  let end = performance.now() + MERGE_SLICE_MS
  for (let i = 0; i < dirty.length; i++) {
    cleaned.set(dirty[i], cleanNote(dirty[i].html))
    if (performance.now() > end) {
      progress(i + 1, dirty.length)
      await nextTurn()
      end = performance.now() + MERGE_SLICE_MS
    }
  }
  const next = { ...db }
  for (const k of ['cats', 'todos']) next[k] = mergeList(db[k] || [], b[k])
  // Only the notes that come in are cleaned: a large backup merged again costs little.
  next.notes = mergeList(db.notes || [], b.notes,
    n => n.html === undefined ? n : { ...n, html: cleaned.has(n) ? cleaned.get(n) : cleanNote(n.html) })
  const vault = mergeList(db.vault || [], b.vault)
  if (db.vault || vault.length) next.vault = vault
  const lib = db.lib || { books: [], secs: 0, view: 'flow' }
  next.lib = { ...lib, books: mergeList(lib.books || [], b.books).slice(0, BOOKS_MAX) }
  return next
}

// A backup's database merged into the current one, as a new record.
function merge(o, progress) {
  return mergeLists(checkBackupLists(o), progress)
}
