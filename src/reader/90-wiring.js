// ---- Wiring: the shelf in the shell's render, clicks, keys and the reading timer ----

const READER_BUTTONS = {
  back: () => closeBook(), toc: () => tocShow(), prev: () => prevU(false), next: () => nextU(),
  zout: () => zoom(-1), zin: () => zoom(1), fitw: () => fit(false), fitp: () => fit(true), rot: () => rotate(),
  night: () => night(), fs: () => fsToggle(), search: () => searchOpen(), mark: () => bmToggle(),
  panel: () => panelToggle(),
}

extend('render', base => function () {
  base()
  if (tab === 'lib') lib()
})

clicks('reader', [
  ['#addpdf', () => addDialog()],
  ['data-lv', el => libView(el.dataset.lv)],
  ['data-cfn', el => centre(ci + Number(el.dataset.cfn))],
  ['data-rm', el => removeBook(el.dataset.rm)],
  ['data-ci', el => clickCover(el)],
  ['data-bk', el => openBook(el.dataset.bk)],
  ['[data-toc]', (el, ev) => { ev.preventDefault(); return tocGo(+el.dataset.toc) }],
  ['#vsec a', (el, ev) => bookLink(el, ev)],
  ['data-hc', el => hlAdd(el.dataset.hc)],
  ['[data-sn]', () => selToNote()],
  ['data-hn', el => hlToNote(el.dataset.hn)],
  ['data-hx', el => hlRemove(el.dataset.hx)],
  ['[data-hall]', () => allToNote()],
  ['data-bx', el => bmRemove(el.dataset.bx)],
  ['data-hj', el => { const h = hlById(el.dataset.hj); return h && jump(h.u, h.id) }],
  ['data-bj', el => jump(+el.dataset.bj)],
  ['data-sj', el => resultJump(+el.dataset.sj)],
  ['[data-v]', el => READER_BUTTONS[el.dataset.v]?.()],
])


window.addEventListener('keydown', ev => readerKeys(ev), true)
window.addEventListener('keydown', ev => shelfKeys(ev), true)
setInterval(() => readTick(), TICK_MS)

render()
