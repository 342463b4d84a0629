// Tasks tab: the list grouped by day, the month planner, the add form, ticking
// and deleting, and the reminder loop with the host's notification service.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore */
import { setup } from './harness.mjs'

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

// Local times in the harness's default zone (Europe/Paris, UTC+1 in winter).
const at = text => new Date(text + '+01:00').getTime()

function stored(todos, more = {}) {
  return { plumo: { lang: 'en', theme: 'light', cats: [], notes: [], tour: 1, upc: 0, todos, ...more } }
}

async function openTasks(opts) {
  const page = await h.open(opts)
  await page.click('button[data-tab="tasks"]')
  return page
}

const savedTodos = page => page.evaluate(async () => {
  await window.__PLUMO_FLUSH__()
  return JSON.parse(readStore('plumo')).todos
})

// The list as headings and rows, in screen order.
const listed = page => page.$$eval('#tl > *', els => els.map(el => el.tagName === 'H4'
  ? '# ' + el.textContent
  : [el.querySelector('span').textContent, el.querySelector('small').textContent,
    el.classList.contains('dn') ? 'done' : ''].join('|')))

// Records every toast text, including a repeat of the same text.
const watchToasts = page => page.evaluate(() => {
  window.__toasts = []
  const el = document.getElementById('toast')
  new MutationObserver(records => {
    for (const r of records) for (const n of r.addedNodes) window.__toasts.push(n.textContent)
  }).observe(el, { childList: true })
})
const toasts = page => page.evaluate(() => window.__toasts)
const sent = page => page.evaluate(() => window.__host.calls
  .filter(c => c[0] === 'notification.sendNotification').map(c => c[1]))

const MARCH = [
  { id: 'a', text: 'Dentist', due: '2024-03-05T08:00', done: 0 },
  { id: 'b', text: 'Yoga', due: '2024-03-04T18:30', done: 0, n: 1 },
  { id: 'c', text: 'Read', due: '', done: 0 },
  { id: 'd', text: 'Call bank', due: '2024-03-05T08:00', done: 1 },
  { id: 'e', text: 'Water plants', due: '', done: 0 },
  { id: 'f', text: 'Run', due: '2024-03-05T07:15', done: 0 },
]

describe('task list', () => {
  it('groups by day in date order, keeps stored order for equal dates and puts undated tasks last', async () => {
    const cases = [
      { lang: 'en', days: ['Monday, March 4', 'Tuesday, March 5'], none: 'No date' },
      { lang: 'fr', days: ['lundi 4 mars', 'mardi 5 mars'], none: 'Sans date' },
    ]
    for (const c of cases) {
      const page = await openTasks({ clock: at('2024-03-01T10:00'), storage: stored(MARCH, { lang: c.lang }) })
      assert.deepEqual(await listed(page), [
        '# ' + c.days[0], 'Yoga|18:30|',
        '# ' + c.days[1], 'Run|07:15|', 'Dentist|08:00|', 'Call bank|08:00|done',
        '# ' + c.none, 'Read||', 'Water plants||',
      ], c.lang)
      assert.equal(await page.$eval('#vl', el => el.classList.contains('on')), true)
      assert.equal(await page.$eval('#vm', el => el.classList.contains('on')), false)
      assert.deepEqual(page.errors, [])
      await page.close()
    }
  })

  it('shows task texts as text, never as markup, and copes with odd records', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">"&amp;'
    const page = await openTasks({ clock: at('2024-03-10T10:00'), storage: stored([
      { id: 'x"y', text: evil, due: '2024-03-05T08:00', done: 0, n: 1 },
      { id: 'odd', text: 42, due: 1709625600000, done: 0 },
    ]) })
    assert.deepEqual(await listed(page), ['# Tuesday, March 5', evil + '|08:00|', '# No date', '42||'])
    assert.equal(await page.$$eval('#tl img', els => els.length), 0)
    await page.click('#vm')
    await page.clock.runFor(15000)
    assert.equal(await page.evaluate(() => window.__pwned), undefined)
    assert.deepEqual(await sent(page), [])
    assert.deepEqual(page.errors, [])
    await page.close()
  })

  it('adds a task from the form, stored as typed, and clears both fields', async () => {
    const page = await openTasks({ clock: at('2024-03-01T10:00'), storage: stored([]) })
    await page.fill('#nt', 'Buy milk')
    await page.fill('#nd', '2024-03-12T17:45')
    await page.press('#nt', 'Enter')
    await page.fill('#nt', '   ')
    await page.click('#tf button[type="submit"]')
    const todos = await savedTodos(page)
    assert.equal(todos.length, 2)
    assert.deepEqual(Object.keys(todos[0]), ['id', 'text', 'due', 'done'])
    assert.deepEqual(todos.map(k => [k.text, k.due, k.done]), [['Buy milk', '2024-03-12T17:45', 0], ['   ', '', 0]])
    assert.notEqual(todos[0].id, todos[1].id)
    assert.deepEqual(await page.$eval('#nt', el => el.value), '')
    assert.deepEqual(await page.$eval('#nd', el => el.value), '')
    assert.deepEqual(await listed(page), ['# Tuesday, March 12', 'Buy milk|17:45|', '# No date', '   ||'])
    await page.close()
  })

  it('refuses an empty task text and keeps the chosen date', async () => {
    const page = await openTasks({ storage: stored([]) })
    await page.fill('#nd', '2024-03-12T17:45')
    await page.press('#nd', 'Enter')
    await page.click('#tf button[type="submit"]')
    await page.evaluate(() => document.getElementById('tf').requestSubmit())
    assert.deepEqual(await savedTodos(page), [])
    assert.equal(await page.$eval('#nd', el => el.value), '2024-03-12T17:45')
    assert.equal(await page.$$eval('#tl .td', els => els.length), 0)
    await page.close()
  })

  it('ticks, unticks and deletes, saving each change and leaving the reminded flag alone', async () => {
    const page = await openTasks({ storage: stored(MARCH) })
    const yoga = '#tl [data-td="b"]'
    await page.click(yoga)
    let todos = await savedTodos(page)
    assert.deepEqual([todos[1].done, todos[1].n], [1, 1])
    assert.equal(await page.$eval(yoga, el => el.checked && el.closest('.td').classList.contains('dn')), true)
    await page.click(yoga)
    todos = await savedTodos(page)
    assert.deepEqual([todos[1].done, todos[1].n], [0, 1])
    assert.equal(await page.$eval(yoga, el => el.checked || el.closest('.td').classList.contains('dn')), false)

    await page.click('#tl [data-dt="c"]')
    todos = await savedTodos(page)
    assert.deepEqual(todos.map(k => k.id), ['a', 'b', 'd', 'e', 'f'])
    assert.equal(await page.$$eval('dialog[open]', els => els.length), 0)
    assert.deepEqual((await listed(page)).slice(-2), ['# No date', 'Water plants||'])
    await page.close()
  })

  it('redraws headings in the other language when the language is switched', async () => {
    const page = await openTasks({ storage: stored(MARCH) })
    await page.click('#lang')
    const list = await listed(page)
    assert.deepEqual(list.filter(s => s.startsWith('#')), ['# lundi 4 mars', '# mardi 5 mars', '# Sans date'])
    assert.equal(await page.$eval('#nt', el => el.placeholder), 'Nouvelle tâche…')
    await page.close()
  })
})

// The grid as the month title, the number of blank cells before day 1 and the day cells.
const grid = page => page.evaluate(() => {
  const cells = [...document.querySelectorAll('#tl .mg > *')]
  return {
    title: document.querySelector('#tl .mh b').textContent,
    heads: cells.filter(c => c.tagName === 'B').map(c => c.textContent),
    blanks: cells.filter(c => c.tagName !== 'B' && !c.classList.contains('dy')).length,
    days: cells.filter(c => c.classList.contains('dy')).map(c => c.dataset.day),
    firstDayAt: cells.findIndex(c => c.classList.contains('dy')),
  }
})

describe('month planner', () => {
  it('lays out months from a Monday start, a Sunday start, leap and plain Februaries, across years', async () => {
    const page = await openTasks({ clock: at('2024-01-15T10:00'), storage: stored([]) })
    await page.click('#vm')
    // [presses of ‹ (-) or › (+) from the month before, title, blanks, last day]
    const steps = [
      [0, 'January 2024', 0, '2024-01-31'], // starts on a Monday
      [-1, 'December 2023', 4, '2023-12-31'],
      [+2, 'February 2024', 3, '2024-02-29'], // leap year
      [+1, 'March 2024', 4, '2024-03-31'],
      [+6, 'September 2024', 6, '2024-09-30'], // starts on a Sunday
      [-19, 'February 2023', 2, '2023-02-28'],
    ]
    for (const [moves, title, blanks, last] of steps) {
      for (let i = 0; i < Math.abs(moves); i++) await page.click(`#tl [data-pm="${moves < 0 ? -1 : 1}"]`)
      const g = await grid(page)
      assert.equal(g.title, title)
      assert.deepEqual(g.heads, ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'], title)
      assert.equal(g.blanks, blanks, title)
      assert.equal(g.firstDayAt, 7 + blanks, title)
      assert.equal(g.days[0], last.slice(0, 8) + '01', title)
      assert.equal(g.days.at(-1), last, title)
      assert.equal(g.days.length, +last.slice(8), title)
    }
    // Switching views keeps the month shown.
    await page.click('#vl')
    assert.equal(await page.$$eval('#tl .mg', els => els.length), 0)
    await page.click('#vm')
    assert.equal((await grid(page)).title, 'February 2023')
    assert.equal(await page.$eval('#vm', el => el.classList.contains('on')), true)
    await page.close()
  })

  it('names weekdays and months in French', async () => {
    const page = await openTasks({ clock: at('2024-03-10T10:00'), storage: stored([], { lang: 'fr' }) })
    await page.click('#vm')
    const g = await grid(page)
    assert.deepEqual(g.heads, ['lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.', 'dim.'])
    assert.equal(g.title, 'mars 2024')
    await page.click('#lang')
    assert.deepEqual((await grid(page)).heads, ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'])
    await page.close()
  })

  it('shows the first three tasks of a day in stored order and counts the rest', async () => {
    const day = n => Array.from({ length: n }, (_, i) => i)
    const todos = [
      ...day(5).map(i => ({ id: 'm' + i, text: 'Task <' + i + '>', due: '2024-03-14T1' + i + ':00', done: i === 1 ? 1 : 0 })),
      { id: 'u', text: 'Undated', due: '', done: 0 },
      { id: 'p', text: 'April', due: '2024-04-14T10:00', done: 0 },
      { id: 'q', text: 'Once', due: '2024-03-31T23:30', done: 0 },
    ]
    const page = await openTasks({ clock: at('2024-03-10T10:00'), storage: stored(todos) })
    await page.click('#vm')
    const lines = d => page.$$eval(`#tl [data-day="${d}"] small`, els => els.map(el => el.textContent))
    assert.deepEqual(await lines('2024-03-14'), ['Task <0>', '✓ Task <1>', 'Task <2>', '+2'])
    assert.deepEqual(await lines('2024-03-31'), ['Once'])
    assert.equal(await page.$eval('#tl [data-day="2024-03-14"] u', el => el.textContent), '14')
    assert.equal(await page.$$eval('#tl .dy small', els => els.length), 5)
    await page.close()
  })

  it('picks a day: fills the date at 09:00, focuses the text field, and the new task lands in that cell', async () => {
    const page = await openTasks({ clock: at('2024-03-10T10:00'), storage: stored([]) })
    await page.click('#vm')
    await page.click('#tl [data-day="2024-03-14"] u')
    assert.equal(await page.$eval('#nd', el => el.value), '2024-03-14T09:00')
    assert.equal(await page.evaluate(() => document.activeElement.id), 'nt')
    assert.equal((await grid(page)).title, 'March 2024')
    await page.keyboard.type('Pay rent')
    await page.keyboard.press('Enter')
    assert.deepEqual(await page.$$eval('#tl [data-day="2024-03-14"] small', els => els.map(el => el.textContent)),
      ['Pay rent'])
    assert.equal((await savedTodos(page))[0].due, '2024-03-14T09:00')
    await page.close()
  })
})

describe('reminders', () => {
  // Every page here runs on a clock that stands still from its first script: the
  // reminder passes come exactly 15 s apart from start-up, wherever the steps put them.
  it('asks for notification permission once at load', async () => {
    const page = await h.open({ clock: at('2024-03-10T10:00'), paused: true, storage: stored([]) })
    await page.clock.runFor(46000)
    const asked = await page.evaluate(() => window.__host.calls.filter(c => c[0] === 'notification.requestPermission'))
    assert.equal(asked.length, 1)
    await page.close()
  })

  it('reminds a task that fell due before start-up at the first pass, once, and never after a reload', async () => {
    const page = await h.open({ clock: at('2024-03-10T10:00'), paused: true,
      storage: stored([{ id: 'a', text: 'Call Ann', due: '2024-03-10T09:00', done: 0 }]) })
    await watchToasts(page)
    await page.clock.runFor(14000)
    assert.deepEqual(await sent(page), [])
    await page.clock.runFor(1000)
    assert.deepEqual(await toasts(page), ['⏰ Call Ann'])
    assert.deepEqual(await sent(page), [{ title: 'Plumo', body: 'Call Ann' }])
    assert.deepEqual(await page.evaluate(() => window.__host.notifications), [{ title: 'Plumo', body: 'Call Ann' }])
    assert.equal((await savedTodos(page))[0].n, 1)
    await page.clock.runFor(30000)
    assert.deepEqual(await toasts(page), ['⏰ Call Ann'])

    await page.reload()
    await watchToasts(page)
    await page.clock.runFor(31000)
    assert.deepEqual(await toasts(page), [])
    assert.deepEqual(await sent(page), [])
    await page.close()
  })

  it('reminds a task when its time comes, once, even after ticking and unticking, and never a done task', async () => {
    const page = await openTasks({ clock: at('2024-03-10T09:59:40'), paused: true, storage: stored([
      { id: 'a', text: 'Stand-up', due: '2024-03-10T10:00', done: 0 },
      { id: 'b', text: 'Already done', due: '2024-03-10T10:00', done: 1 },
      { id: 'c', text: 'Tomorrow', due: '2024-03-11T10:00', done: 0 },
    ]) })
    await watchToasts(page)
    await page.clock.runFor(15000) // 09:59:55
    assert.deepEqual(await sent(page), [])
    await page.clock.runFor(15000) // 10:00:10
    assert.deepEqual(await toasts(page), ['⏰ Stand-up'])
    assert.deepEqual(await sent(page), [{ title: 'Plumo', body: 'Stand-up' }])
    await page.click('#tl [data-td="a"]')
    await page.click('#tl [data-td="a"]')
    await page.clock.runFor(45000)
    assert.deepEqual(await toasts(page), ['⏰ Stand-up'])
    assert.equal((await sent(page)).length, 1)
    const todos = await savedTodos(page)
    assert.deepEqual(todos.map(k => [k.done, k.n]), [[0, 1], [1, undefined], [0, undefined]])
    await page.close()
  })

  it('reminds every task due in the same pass, and a task added already overdue within 15 s', async () => {
    const page = await openTasks({ clock: at('2024-03-10T10:00'), paused: true, storage: stored([
      { id: 'a', text: 'First', due: '2024-03-10T08:00', done: 0 },
      { id: 'b', text: 'Second', due: '2024-03-09T08:00', done: 0 },
    ]) })
    await watchToasts(page)
    await page.clock.runFor(15000)
    assert.deepEqual(await toasts(page), ['⏰ First', '⏰ Second'])
    assert.equal(await page.$eval('#toast', el => !el.hidden && el.textContent), '⏰ Second')
    assert.deepEqual((await sent(page)).map(n => n.body), ['First', 'Second'])

    await page.fill('#nt', 'Late')
    await page.fill('#nd', '2024-03-10T09:00')
    await page.press('#nt', 'Enter')
    await page.clock.runFor(15000)
    assert.deepEqual((await sent(page)).map(n => n.body), ['First', 'Second', 'Late'])
    await page.close()
  })

  it('still shows the toast and marks the task when the system refuses notifications', async () => {
    const cases = [
      { name: 'permission denied', host: { permission: 'denied' } },
      { name: 'no bridge', host: false },
      {
        name: 'service failing',
        host: {},
        failing: () => {
          const n = window.__PLUMO__.notification
          n.requestPermission = () => { throw new Error('no notification service') }
          n.sendNotification = () => Promise.reject(new Error('no notification server'))
        },
      },
      {
        name: 'send throwing',
        host: {},
        failing: () => {
          const n = window.__PLUMO__.notification
          n.requestPermission = () => Promise.reject(new Error('refused'))
          n.sendNotification = () => { throw new Error('refused') }
        },
      },
    ]
    for (const c of cases) {
      const page = await h.open({ clock: at('2024-03-10T10:00'), paused: true, host: c.host,
        storage: stored([{ id: 'a', text: 'Pay bill', due: '2024-03-10T09:00', done: 0 }]) })
      if (c.failing) {
        await page.addInitScript(c.failing)
        await page.reload()
      }
      await watchToasts(page)
      await page.clock.runFor(15000)
      assert.deepEqual(await toasts(page), ['⏰ Pay bill'], c.name)
      assert.equal((await savedTodos(page))[0].n, 1, c.name)
      assert.deepEqual(page.errors.map(String), [], c.name)
      await page.close()
    }
  })
})
