// Automatic lists: "- " or "1. " typed at the start of a line makes a list.

const BULLET_RE = /^[-*•–—+][\s\u00a0]$/
const NUMBER_RE = /^\d{1,3}[.)][\s\u00a0]$/

function autoList(ev) {
  if (ev.inputType !== 'insertText' || !ev.data || !/\s/.test(ev.data) || !cur_()) return
  const s = getSelection()
  if (!s.rangeCount || !s.isCollapsed) return
  const n = s.focusNode
  if (!n || n.nodeType !== Node.TEXT_NODE || !$ed.contains(n)) return
  if (n.parentElement.closest('li, pre, td, th')) return
  const prev = n.previousSibling
  if (prev && prev.nodeName !== 'BR') return
  const head = n.data.slice(0, s.focusOffset)
  const bullet = BULLET_RE.test(head)
  if (!bullet && !NUMBER_RE.test(head)) return
  const r = document.createRange()
  r.setStart(n, 0)
  r.setEnd(n, s.focusOffset)
  s.removeAllRanges()
  s.addRange(r)
  document.execCommand('delete')
  document.execCommand(bullet ? 'insertUnorderedList' : 'insertOrderedList')
  touch()
}

$ed.addEventListener('input', autoList)
