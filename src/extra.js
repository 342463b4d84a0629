// extra.js: tasks, reminders and the month planner.
// Owns the Tasks tab (#tf, #tl), the view state `tv` and `pm`, and the reminder loop.
// Uses from app.js: $, db, save, t, esc, p2, uid, toast, TR and clicks().
// Extends render() to redraw this tab through tasks(); declares `tasks`, which
// later scripts may extend.

const REMIND_EVERY = 15000
const DAY_TASKS = 3 // task lines shown in a month cell before "+n"

let tv = 'list'
let pm = monthStart(new Date())

const $tf = $('#tf')
const $nt = $('#nt')
const $nd = $('#nd')
const $tl = $('#tl')

// Dates

function monthStart(d) { return new Date(d.getFullYear(), d.getMonth(), 1) }

// A record merged from a backup may carry anything in `due`; treat that as no date.
const dueOf = k => typeof k.due === 'string' ? k.due : ''

// A `due` text (YYYY-MM-DDTHH:MM) as a local time in ms; NaN when it isn't one.
function dueTime(due) {
  const m = /^(\d{4,})-(\d\d)-(\d\d)T(\d\d):(\d\d)/.exec(due)
  return m ? new Date(+m[1], m[2] - 1, +m[3], +m[4], +m[5]).getTime() : NaN
}

// Noon keeps a date on its own day whatever the daylight-saving shift.
function dayHeading(key) {
  const ms = dueTime(key + 'T12:00')
  if (Number.isNaN(ms)) return key
  return new Date(ms).toLocaleDateString(db.lang, { weekday: 'long', day: 'numeric', month: 'long' })
}

// Markup

function taskRow(k) {
  return `<div class="td${k.done ? ' dn' : ''}">` +
    `<input type="checkbox" data-td="${esc(k.id)}"${k.done ? ' checked' : ''}>` +
    `<span>${esc(k.text)}</span><small>${esc(dueOf(k).slice(11))}</small>` +
    `<button data-dt="${esc(k.id)}">✕</button></div>`
}

function listView() {
  const sorted = db.todos.slice().sort((a, b) => (dueOf(a) || '9').localeCompare(dueOf(b) || '9'))
  const groups = new Map()
  for (const k of sorted) {
    const key = dueOf(k).slice(0, 10)
    if (!groups.has(key)) groups.set(key, [])
    groups.get(key).push(k)
  }
  let html = ''
  for (const [key, list] of groups) {
    html += `<h4>${esc(key ? dayHeading(key) : t('none'))}</h4>` + list.map(taskRow).join('')
  }
  return html
}

function monthView() {
  const y = pm.getFullYear(), m = pm.getMonth()
  const n = new Date(y, m + 1, 0).getDate()
  const f = (new Date(y, m, 1).getDay() + 6) % 7
  let grid = ''
  // 1 to 7 January 2024 run from a Monday to a Sunday.
  for (let i = 1; i <= 7; i++) {
    grid += `<b>${esc(new Date(2024, 0, i, 12).toLocaleDateString(db.lang, { weekday: 'short' }))}</b>`
  }
  grid += '<div></div>'.repeat(f)
  for (let d = 1; d <= n; d++) {
    const day = `${y}-${p2(m + 1)}-${p2(d)}`
    const due = db.todos.filter(k => dueOf(k).startsWith(day))
    const lines = due.slice(0, DAY_TASKS).map(k => `<small>${k.done ? '✓ ' : ''}${esc(k.text)}</small>`)
    if (due.length > DAY_TASKS) lines.push(`<small>+${due.length - DAY_TASKS}</small>`)
    grid += `<div class="dy" data-day="${day}"><u>${d}</u>${lines.join('')}</div>`
  }
  const title = pm.toLocaleDateString(db.lang, { month: 'long', year: 'numeric' })
  return `<div class="mh"><button data-pm="-1">‹</button><b>${esc(title)}</b><button data-pm="1">›</button></div>` +
    `<div class="mg">${grid}</div>`
}

// Redraws #tl in the current view and marks the current view button.
function tasks() {
  $('#vl').classList.toggle('on', tv === 'list')
  $('#vm').classList.toggle('on', tv === 'month')
  $tl.innerHTML = tv === 'month' ? monthView() : listView()
}

// Changes

function addTask(e) {
  e.preventDefault()
  // The field's required check already blocks this; a script-driven submit must not store an empty task.
  if (!$nt.value) return
  db.todos.push({ id: uid(), text: $nt.value, due: $nd.value || '', done: 0 })
  $nt.value = ''
  $nd.value = ''
  save()
  tasks()
}

// `n` stays as it is: a task reminded once is never reminded again.
function tick(id) {
  const k = db.todos.find(k => k.id === id)
  if (!k) return
  k.done = k.done ? 0 : 1
  save()
  tasks()
}

function drop(id) {
  const i = db.todos.findIndex(k => k.id === id)
  if (i < 0) return
  db.todos.splice(i, 1)
  save()
  tasks()
}

function setView(v) {
  if (v !== 'list' && v !== 'month') return
  tv = v
  tasks()
}

function moveMonth(by) {
  const k = parseInt(by, 10)
  if (!k) return
  pm = new Date(pm.getFullYear(), pm.getMonth() + k, 1)
  tasks()
}

function pickDay(day) {
  $nd.value = day + 'T09:00'
  $nt.focus()
}

// Reminders

// The system may refuse or lack notifications; the toast has already told the user.
function notices(call) {
  const n = TR && TR.notification
  if (!n) return
  try {
    Promise.resolve(call(n)).catch(() => {})
  } catch { /* refused */ }
}

function remind() {
  const now = Date.now()
  for (const k of db.todos || []) {
    if (k.done || k.n || !(dueTime(dueOf(k)) <= now)) continue
    k.n = 1
    save()
    toast('⏰ ' + k.text)
    notices(n => n.sendNotification({ title: 'Plumo', body: k.text }))
  }
}

// Wiring

$tf.addEventListener('submit', addTask)
notices(n => n.requestPermission())
setInterval(() => remind(), REMIND_EVERY)

extend('render', base => function () {
  base()
  tasks()
})

clicks('extras', [
  ['data-td', el => tick(el.dataset.td)],
  ['data-dt', el => drop(el.dataset.dt)],
  ['data-tv', el => setView(el.dataset.tv)],
  ['data-pm', el => moveMonth(el.dataset.pm)],
  ['data-day', el => pickDay(el.dataset.day)],
])

render()
