// ---- Merging a backup ----
// A backup comes from outside: its lists are checked record by record against
// the kinds the database uses (unknown fields are left behind), notes that come
// in are cleaned like pasted markup, covers are kept only as pictures. Any record of a
// wrong shape refuses the whole backup.

const ID_MAX = 200
const BOOKS_MAX = 10
const KINDS = {
  s: v => typeof v === 'string',
  n: v => typeof v === 'number' && Number.isFinite(v),
  f: v => v === 0 || v === 1 || typeof v === 'boolean',
  l: v => Array.isArray(v) && v.every(x => x && typeof x === 'object' && !Array.isArray(x)),
}
const SHAPES = {
  cats: { name: 's', lk: 'f' },
  notes: { cat: 's', title: 's', html: 's', ts: 'n', cr: 'n', lm: 's' },
  todos: { text: 's', due: 's', done: 'f', n: 'f' },
  vault: { site: 's', user: 's', pw: 's', note: 's', ts: 'n' },
  books: { path: 's', name: 's', fmt: 's', page: 'n', max: 'n', total: 'n', secs: 'n', cv: 's', u: 'n', sf: 'n', hl: 'l', bm: 'l' },
}

function checkList(list, shape, what) {
  if (list === undefined || list === null) return []
  if (!Array.isArray(list)) throw new Error('not a list: ' + what)
  return list.map(r => {
    if (!r || typeof r !== 'object' || Array.isArray(r)) throw new Error('not a record: ' + what)
    if (typeof r.id !== 'string' || !r.id || r.id.length > ID_MAX) throw new Error('bad id: ' + what)
    const out = { id: r.id }
    for (const [k, kind] of Object.entries(shape)) {
      if (r[k] === undefined) continue
      if (!KINDS[kind](r[k])) throw new Error(`bad ${k}: ${what}`)
      out[k] = r[k]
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
    } else if ((Number(r.ts) || 0) > (Number(out[i].ts) || 0)) {
      out[i] = take(r)
    }
  }
  return out
}

// The current database with a backup's database merged in, as a new record:
// `db` itself is not touched, so a failure later leaves it as it was.
function merge(o) {
  const b = checkBackupLists(o)
  const next = { ...db }
  for (const k of ['cats', 'todos']) next[k] = mergeList(db[k] || [], b[k])
  // Only the notes that come in are cleaned: a large backup merged again costs little.
  next.notes = mergeList(db.notes || [], b.notes, n => n.html === undefined ? n : { ...n, html: cleanNote(n.html) })
  const vault = mergeList(db.vault || [], b.vault)
  if (db.vault || vault.length) next.vault = vault
  const lib = db.lib || { books: [], secs: 0, view: 'flow' }
  next.lib = { ...lib, books: mergeList(lib.books || [], b.books).slice(0, BOOKS_MAX) }
  return next
}
