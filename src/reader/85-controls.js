// ---- The reader's controls: paging, zoom, fit, full screen, contents, links, keys ----

function nextU() {
  if (!rd) return
  if (rd.kind === 'pdf') return goPdf(rd.unit + 1)
  if (rd.unit < rd.count - 1) return showCh(rd.unit + 1)
}

function prevU(bottom = false) {
  if (!rd) return
  rd.bottom = !!bottom
  if (rd.kind === 'pdf' && rd.unit > 1) return goPdf(rd.unit - 1)
  if (rd.kind === 'rf' && rd.unit > 0) return showCh(rd.unit - 1)
  rd.bottom = false
}

function firstU() {
  if (rd) return rd.kind === 'pdf' ? goPdf(1) : showCh(0)
}

function lastU() {
  if (rd) return rd.kind === 'pdf' ? goPdf(rd.count) : showCh(Math.max(0, rd.count - 1))
}

const atEnd = (pg, slack) => pg.scrollTop + pg.clientHeight >= pg.scrollHeight - slack

function step(dir, big) {
  const pg = vq('#vpage')
  if (!rd || !pg) return
  const amount = Math.round(pg.clientHeight * (big ? 0.9 : 0.3))
  if (dir > 0) {
    if (atEnd(pg, 4)) return nextU()
    pg.scrollBy({ top: amount, behavior: 'smooth' })
  } else {
    if (pg.scrollTop <= 0) return prevU(true)
    pg.scrollBy({ top: -amount, behavior: 'smooth' })
  }
}

function zoom(dir) {
  if (!rd) return
  if (rd.kind === 'pdf') {
    sc = Math.min(SC_MAX, Math.max(SC_MIN, Math.round((sc + dir * SC_STEP) * 100) / 100))
    return drawPdf()
  }
  rd.font = Math.min(FONT_MAX, Math.max(FONT_MIN, rd.font + dir * FONT_STEP))
  vq('#vsec').style.fontSize = rd.font + 'px'
}

async function fit(whole) {
  if (!rd || rd.kind !== 'pdf') return
  const r = rd
  const page = await r.doc.getPage(r.unit)
  if (rd !== r) return
  const vp = page.getViewport({ scale: 1, rotation: (page.rotate + r.rot) % 360 })
  const pg = vq('#vpage')
  const w = (pg.clientWidth - 40) / vp.width
  sc = whole ? Math.min(w, (pg.clientHeight - 20) / vp.height) : w
  return drawPdf()
}

function rotate() {
  if (!rd || rd.kind !== 'pdf') return
  rd.rot = (rd.rot + 90) % 360
  return drawPdf()
}

function night() {
  vq('[data-v=night]').classList.toggle('on', vq('#vpage').classList.toggle('night'))
}

function fsToggle() {
  const on = document.body.classList.toggle('fs')
  if (TR && TR.window) Promise.resolve().then(() => TR.window.setFullscreen(on)).catch(() => {})
}

function tocShow() {
  const p = vq('#vtoc')
  if (!p) return
  p.hidden = !p.hidden
  vq('[data-v=toc]').classList.toggle('on', !p.hidden)
  if (p.hidden) return
  if (!rd.toc.length) {
    p.replaceChildren(bkEl('small', '', t('notoc')))
    return
  }
  p.replaceChildren(...rd.toc.map((e, i) => {
    const a = bkEl('a', '', e.title)
    a.href = '#'
    a.dataset.toc = i
    a.style.paddingLeft = e.d * 12 + 'px'
    return a
  }))
}

async function tocGo(i) {
  const r = rd
  const e = r && r.toc[i]
  if (!e) return
  if (r.kind === 'rf') return showCh(e.u, e.f)
  try {
    const dest = typeof e.dest === 'string' ? await r.doc.getDestination(e.dest) : e.dest
    const ref = Array.isArray(dest) ? dest[0] : null
    let n = null
    if (Number.isInteger(ref)) n = ref + 1
    else if (ref && typeof ref === 'object') n = (await r.doc.getPageIndex(ref)) + 1
    if (rd === r && n) goPdf(n)
  } catch {
    // A destination that cannot be resolved does nothing.
  }
}

// A link in a book never navigates the page: the web goes to the system opener,
// the rest is looked up inside the book or ignored.
function bookLink(a, ev) {
  ev.preventDefault()
  if (!rd || rd.kind !== 'rf') return
  const href = a.getAttribute('href')
  if (!href) return
  if (/^\s*(https?|mailto):/i.test(href)) return open_(href.trim())
  const to = rd.doc.link(rd.path, href)
  if (to) return showCh(to.u, to.f)
}

function wheel(ev) {
  if (!rd) return
  if (ev.ctrlKey) {
    ev.preventDefault()
    return zoom(ev.deltaY < 0 ? 1 : -1)
  }
  const pg = vq('#vpage')
  const now = performance.now()
  if (now - rd.wheelAt < WHEEL_GAP) return
  if (ev.deltaY > 0 && atEnd(pg, 2)) {
    rd.wheelAt = now
    nextU()
  } else if (ev.deltaY < 0 && pg.scrollTop <= 0) {
    rd.wheelAt = now
    prevU(true)
  }
}

const READER_CTRL = {
  l: () => fsToggle(), '+': () => zoom(1), '=': () => zoom(1), '-': () => zoom(-1),
  f: () => searchOpen(), d: () => bmToggle(),
}
const READER_KEYS = {
  ArrowDown: () => step(1, false), ArrowUp: () => step(-1, false),
  ' ': ev => step(ev.shiftKey ? -1 : 1, true),
  ArrowRight: () => nextU(), PageDown: () => nextU(),
  ArrowLeft: () => prevU(false), PageUp: () => prevU(false),
  Home: () => firstU(), End: () => lastU(),
  t: () => tocShow(), h: () => hlAdd('y'),
}

function readerKeys(ev) {
  if (!book || $viewer.hidden || tab !== 'lib' || $('#lib').hidden || document.querySelector('dialog[open]')) return
  const tg = ev.target instanceof Element ? ev.target : null
  if (tg && tg.isContentEditable) return
  if (ev.key === 'Escape') {
    if (document.body.classList.contains('fs')) fsToggle()
    else vq('#vsel').hidden = true
    return
  }
  let act
  if (ev.ctrlKey) {
    act = READER_CTRL[ev.key.toLowerCase()]
  } else if (!(tg && tg.closest('input, textarea, select')) && !ev.altKey && !ev.metaKey &&
    // Space on a focused control presses it.
    !(ev.key === ' ' && tg && tg.closest('button, a[href], [role=button]'))) {
    act = READER_KEYS[ev.key.length === 1 ? ev.key.toLowerCase() : ev.key]
  }
  if (!act) return
  ev.stopPropagation()
  ev.preventDefault()
  const r = act(ev)
  if (r && r.catch) r.catch(e => toast(errorText(e)))
}
