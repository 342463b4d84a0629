// ---- Search in the open book, and marking the query on the shown page ----

addL({
  s_busy: ['Searching…', 'Recherche…'],
  s_none: ['No result', 'Aucun résultat'],
})

const S_MAX = 200
const S_PER_SECTION = 5
const S_PER_PAGE = 3
const S_BEFORE = 40
const S_AFTER = 60
const S_MARK = 'bs'

// Every occurrence of the lower-cased query in text (overlapping ones included,
// at most `max`) as [start, end] in the text's own offsets: lower-casing "İ"
// lengthens the text, and snippets must be cut around the match itself.
function matchesIn(folded, fq, max) {
  const { low, at } = folded
  const out = []
  for (let i = low.indexOf(fq); i >= 0 && out.length < max; i = low.indexOf(fq, i + 1)) {
    out.push(at ? [at[i], at[i + fq.length - 1] + 1] : [i, i + fq.length])
  }
  return out
}

const snippet = (text, [s, e]) => oneLine(text.slice(Math.max(0, s - S_BEFORE), e + S_AFTER))

function resultRow(x) {
  if (x.msg) return bkEl('small', '', t(x.msg))
  const row = bkEl('div', 'vmk')
  row.dataset.sj = x.u
  row.append(bkEl('small', '', t('pages') + ' ' + x.pg), bkEl('span', '', x.s))
  return row
}

async function search(query) {
  const r = rd
  if (!r) return
  const q = String(query ?? '').trim()
  r.query = q
  unmarkQ()
  const my = ++r.stoken
  if (!q) {
    r.results = []
    return panel('s')
  }
  r.results = [{ msg: 's_busy' }]
  panel('s')
  const fq = q.toLowerCase()
  const found = r.kind === 'pdf' ? await searchPdf(r, my, fq) : searchRf(r, fq)
  // A newer search, or another book (or none) in the reader: this one writes nothing.
  if (!found || rd !== r || r.stoken !== my || r.closed) return
  r.results = found.length ? found : [{ msg: 's_none' }]
  panel('s')
  markQ()
}

function searchRf(r, fq) {
  const out = []
  if (!r.folded) r.folded = []
  for (let u = 0; u < r.count && out.length < S_MAX; u++) {
    const text = r.doc.txt[u] || ''
    const folded = r.folded[u] ?? (r.folded[u] = foldText(text))
    for (const m of matchesIn(folded, fq, Math.min(S_PER_SECTION, S_MAX - out.length))) {
      out.push({ u, pg: vpOf(u, m[0]), s: snippet(text, m) })
    }
  }
  return out
}

async function searchPdf(r, my, fq) {
  const out = []
  for (let u = 1; u <= r.count && out.length < S_MAX; u++) {
    if (rd !== r || r.stoken !== my || r.closed) return null
    let text
    try {
      const page = await r.doc.getPage(u)
      const content = await page.getTextContent()
      text = content.items.map(it => it.str ?? '').join(' ')
      // The page's text objects would otherwise stay for the whole document's life.
      if (u !== r.unit) page.cleanup()
    } catch {
      return null
    }
    for (const m of matchesIn(foldText(text), fq, S_PER_PAGE)) out.push({ u, pg: u, s: snippet(text, m) })
  }
  return out
}

function unmarkQ() {
  if (typeof CSS !== 'undefined' && CSS.highlights) CSS.highlights.delete(S_MARK)
}

function markQ() {
  if (!rd) return
  const root = selRoot()
  if (!root || !rd.query) return unmarkQ()
  const ranges = findRanges(root, rd.query, S_MARK)
  const first = ranges[0]?.startContainer.parentElement
  if (first) first.scrollIntoView({ block: 'center' })
}
