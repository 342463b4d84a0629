// Finding text under an element: the ranges of every occurrence of a query,
// compared in lower case, registered as a named highlight. The find bar and
// the reader's search in a book share it.

// One letter in a multi-megabyte note would make hundreds of thousands of ranges.
const FIND_MAX = 10000

// Lower-casing "İ" (U+0130) gives two units ("i" and a combining dot), the one
// character whose lower case is longer: the folded text's offsets are mapped
// back to the node's own. `at[j]` is the original offset of folded unit j.
function foldText(s) {
  const low = s.toLowerCase()
  if (low.length === s.length) return { low, at: null }
  const at = new Uint32Array(low.length + 1)
  let j = 0
  for (let i = 0; i < s.length; i++) {
    at[j++] = i
    if (s.charCodeAt(i) === 0x130) at[j++] = i
  }
  at[j] = s.length
  return { low, at }
}

// The ranges of `q` in the text nodes under `root`, in document order, each
// inside one text node; overlapping occurrences are all found. At most FIND_MAX:
// the list then has `capped` set. Registered as the highlight `name` when any.
function findRanges(root, q, name) {
  const hl = window.CSS && CSS.highlights
  if (hl) hl.delete(name)
  const out = []
  out.capped = false
  const fq = String(q || '').toLowerCase()
  if (!fq || !root) return out
  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const s = n.data
    if (s.length < fq.length && !s.includes('\u0130')) continue
    const { low, at } = foldText(s)
    for (let i = low.indexOf(fq); i >= 0; i = low.indexOf(fq, i + 1)) {
      if (out.length === FIND_MAX) {
        out.capped = true
        break
      }
      const r = document.createRange()
      // A match starting or ending inside a folded "İ" takes the whole letter.
      r.setStart(n, at ? at[i] : i)
      r.setEnd(n, at ? at[i + fq.length - 1] + 1 : i + fq.length)
      out.push(r)
    }
    if (out.capped) break
  }
  if (out.length && hl && typeof Highlight === 'function') {
    const h = new Highlight()
    for (const r of out) h.add(r)
    hl.set(name, h)
  }
  return out
}
