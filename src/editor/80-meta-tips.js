// The meta line (created, modified) and the tooltips of the editor's controls.

let metaTimer = 0

function meta() {
  const n = cur_()
  const el = $('#meta')
  if (!n) {
    el.textContent = ''
    return
  }
  const cr = Number.isFinite(n.cr) ? n.cr : n.ts
  el.textContent = t('created') + ': ' + fdt(cr) + ' · ' + t('modified') + ': ' + fdt(n.ts)
}

// Titles from "tip_" and the control's command; a control without a text keeps
// its title. Controls inside the note are its content, never ours.
function tips() {
  for (const el of document.querySelectorAll('[data-c], [data-e]')) {
    if (NOTE_SURFACE.contains(el)) continue
    const s = t('tip_' + (el.dataset.c || el.dataset.e))
    if (typeof s === 'string') el.title = s
  }
  const set = (sel, key) => {
    const el = $(sel)
    if (el) el.title = t(key)
  }
  set('#font', 'tip_font')
  set('#col', 'tip_col')
  set('#exp', 'tip_exp')
  const fi = $('#fi')
  if (fi) fi.placeholder = t('findph')
}

extend('open', base => function (id) {
  base(id)
  meta()
})

// After the input is saved, so the modified time is the new one.
extend('touch', base => function () {
  base()
  clearTimeout(metaTimer)
  metaTimer = setTimeout(() => meta(), 0)
})

extend('render', base => function () {
  base()
  tips()
})
