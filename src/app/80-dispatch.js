// ---- Commands handed to later scripts ----

function runCommand(name, el, ev) {
  if (!cur_() && name !== 'print') return
  return cmd(name, el, ev)
}

function bookOpen() {
  const v = $('#viewer')
  return !!v && !v.hidden
}

const NOTICE_ACTS = { retry: () => writeDb(), keep: () => saveBroken(), drop: () => dropBroken() }

// ---- Click delegation ----

const CLICKS = []
function clicks(group, rows) {
  rows = rows.map(([sel, act, opts]) => [/^data-[\w-]+$/.test(sel) ? `[${sel}]` : sel, act, !!opts?.inNote])
  CLICKS.push({ group, rows })
}

function dispatchClick(ev) {
  if (!(ev.target instanceof Element)) return
  for (const { rows } of CLICKS) {
    for (const [sel, act, inNote] of rows) {
      const el = ev.target.closest(sel)
      if (!el || (!inNote && el.closest('#ed'))) continue
      try {
        const r = act(el, ev)
        if (r && typeof r.catch === 'function') r.catch(e => toast(errorText(e)))
      } catch (e) {
        toast(errorText(e))
      }
      break
    }
  }
}

const TEXT_INPUTS = new Set(['text', 'search', 'password', 'email', 'url', 'tel', 'number'])
function keepFocus(ev) {
  const el = ev.target
  if (!(el instanceof Element) || !el.closest('.nofocus')) return
  if (el.matches('textarea') || (el.matches('input') && TEXT_INPUTS.has(el.type))) return
  ev.preventDefault()
}

// Never under a dialog or the lock screen: Ctrl+F would move the focus from the PIN field to the search box.
function globalKeys(ev) {
  if (!ev.ctrlKey || modalShown()) return
  const k = ev.key.toLowerCase()
  if (k === 'n') {
    ev.preventDefault()
    showTab('notes')
    $('#new').click()
  } else if (k === 'f' && !ev.shiftKey && !bookOpen()) {
    ev.preventDefault()
    showTab('notes')
    $('#q').focus()
  } else if (k === 'p' && tab === 'notes') {
    ev.preventDefault()
    printNote()
  }
}

document.addEventListener('click', ev => dispatchClick(ev))
document.addEventListener('mousedown', ev => keepFocus(ev))
window.addEventListener('keydown', ev => globalKeys(ev))
$('#q').addEventListener('input', () => list())
$('#items').addEventListener('scroll', () => listMore(), { passive: true })
$('#ed').addEventListener('input', () => touch())
$('#ttl').addEventListener('input', () => touch())
// Resolves once what was pending is stored (or failed): the host awaits it at Quit.
window.__PLUMO_FLUSH__ = () => Promise.resolve(flush()).then(() => recordsSettled())
window.addEventListener('pagehide', () => flush())
document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') flush() })

clicks('shell', [
  ['[data-lk]', () => {}],
  ['[data-dc]', el => delCat(el.dataset.dc)],
  ['[data-cat]', el => selCat(el.dataset.cat)],
  ['[data-n]', el => open(el.dataset.n)],
  ['button[data-tab]', el => showTab(el.dataset.tab)],
  ['#theme', () => toggleTheme()],
  ['#lang', () => toggleLang()],
  ['#addcat', () => addCat()],
  ['#new', () => newNote()],
  ['#about', () => about()],
  ['button[data-c]', (el, ev) => runCommand(el.dataset.c, el, ev)],
  ['button[data-nt]', el => NOTICE_ACTS[el.dataset.nt]?.()],
])

render()
open(null)
// The first start introduces the program; a sealed database's placeholder has seen it.
if (!db.tour) tour()
if (broken !== null) keepAside().then(kept => { if (kept) toast(t('broken')) })
setTimeout(() => warmSearch(), 300)
setTimeout(() => warmParts(), 600)
