// The font list: the usual names whose family, or a metric-compatible
// substitute, is installed, then the system's other families by name. Without
// the host's answer it is the usual names as they are.
// The boot asks once the data is open, never from under the lock screen.

// Bounds on the host's answer.
const FONTS_SHOWN_MAX = 1000
const FONTS_NAME_MAX = 200

function fillFonts(sel, names) {
  const opts = names.map(f => {
    const o = document.createElement('option')
    o.textContent = f
    o.style.fontFamily = `"${f.replace(/["\\]/g, '\\$&')}"`
    return o
  })
  sel.replaceChildren(...opts)
}

// The names shown for the host's answer {families, resolved}, or null when it is not one.
function fontNames(answer) {
  if (!answer || typeof answer !== 'object') return null
  const fam = Array.isArray(answer.families) ? answer.families : []
  const res = answer.resolved && typeof answer.resolved === 'object' ? answer.resolved : {}
  const ok = s => typeof s === 'string' && s.length > 0 && s.length <= FONTS_NAME_MAX
  const shown = FONTS.filter(f => Object.hasOwn(res, f) && ok(res[f]))
  const seen = new Set(shown.map(f => f.toLowerCase()))
  const others = [...new Set(fam.filter(ok))].filter(f => !seen.has(f.toLowerCase()))
    .sort((a, b) => a.localeCompare(b, 'en', { sensitivity: 'base' }))
  return shown.concat(others).slice(0, FONTS_SHOWN_MAX)
}

function loadFonts() {
  if (!TR) return
  Promise.resolve().then(() => TR.invoke('font_families', { names: FONTS })).then(a => {
    const names = fontNames(a)
    const sel = $('#font')
    if (names && names.length && sel) fillFonts(sel, names)
  }, () => {})
}
