// ---- Dialogs over the note ----
// Keys never act under a modal dialog or the lock screen, and a dialog that
// writes into the open note writes only where it was opened from.

let openGen = 0

// A modal dialog or the lock screen is showing: no key of the shell, the
// application or the editor acts (a dialog's own keys, Escape included, do).
function modalShown() {
  if ($('#lock')) return true
  for (const d of document.querySelectorAll('dialog[open]')) {
    try {
      if (d.matches(':modal')) return true
    } catch {
      return true
    }
  }
  return false
}

// Taken before a dialog takes the focus: the open note, and the selection when it is in the surface.
function takePlace() {
  const s = getSelection()
  let r = s.rangeCount ? s.getRangeAt(0) : null
  if (r && !NOTE_SURFACE.contains(r.commonAncestorContainer)) r = null
  // A live range whose nodes are removed moves to their parent: the nodes themselves are checked.
  return { id: cur, gen: openGen, range: r && r.cloneRange(), ends: r ? [r.startContainer, r.endContainer] : [] }
}

// Puts the focus and the selection back where the place was taken; false, and
// nothing is to be written, when another note was opened since (or the same one
// again) or the place has left the surface.
function backToPlace(p) {
  if (!p || !p.id || p.id !== cur || p.gen !== openGen || !cur_()) return false
  const r = p.range
  if (!p.ends.every(n => NOTE_SURFACE.contains(n))) return false
  NOTE_SURFACE.focus()
  if (r) {
    const s = getSelection()
    s.removeAllRanges()
    s.addRange(r)
  }
  return true
}

extend('open', base => function (id) {
  openGen++
  return base(id)
})
