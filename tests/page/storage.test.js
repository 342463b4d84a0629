// The record store under the database: large records, exact texts, the move
// out of localStorage, failed writes, and an unreadable record that cannot be
// copied aside.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup, stored } from './harness.mjs'

/* global db, save, writeDb, writeStore, readStore, RECORDS, partWorker */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const SEALED_TEXT = '{"sealed":1,"s":"c2FsdA==","it":600000,"ty":"pw","iv":"aXZpdml2aXZpdml2","c":"Y2lwaGVy+/=="}'
const PREF_TEXT = '{"lang":"fr","theme":"dark","priv":0}'

describe('record store', () => {
  it('saves and reloads a 50 MB database of pictures identically', async () => {
    const page = await h.open({})
    const before = await page.evaluate(async () => {
      // Fifty notes of pictures; random bytes, so no layer can shrink them.
      const chunk = new Uint8Array(48 * 1024)
      for (let i = 0; i < 50; i++) {
        let pics = ''
        for (let j = 0; j < 16; j++) {
          crypto.getRandomValues(chunk)
          pics += `<img src="data:image/png;base64,${btoa(String.fromCharCode(...chunk))}">`
        }
        db.notes.push({ id: 'p' + i, cat: 'c0', title: 'Pictures ' + i + ' é ✓ 𝄞', html: '<p>' + pics + '</p>', ts: i, cr: i })
      }
      save()
      await window.__PLUMO_FLUSH__()
      return JSON.stringify(db)
    })
    assert.ok(before.length > 50e6, 'a database past 50 MB: ' + before.length)
    await page.reload()
    const after = await page.evaluate(() => [readStore('plumo'), JSON.stringify(db)])
    assert.ok(after[0] === before && after[1] === before, 'the stored text and the loaded database are the same')
    await page.context().close()
  })

  it('keeps the sealed record and the preferences byte for byte', async () => {
    const page = await h.open({ storage: { plumo: SEALED_TEXT, plumo_pref: PREF_TEXT } })
    assert.deepEqual(await page.evaluate(() => [readStore('plumo'), readStore('plumo_pref')]), [SEALED_TEXT, PREF_TEXT])
    // A sealed write as the lock makes it, then a new start.
    const next = SEALED_TEXT.replace('Y2lwaGVy', 'bmV3ZXI\u00e9')
    await page.evaluate(t => writeStore('plumo', t), next)
    await page.reload()
    assert.deepEqual(await page.evaluate(() => [readStore('plumo'), readStore('plumo_pref')]), [next, PREF_TEXT])
    await page.context().close()
  })

  it('moves our records out of localStorage once, and leaves the rest there', async () => {
    const page = await h.open({ storage: { plumo: SEALED_TEXT, plumo_pref: PREF_TEXT, plumo_broken_17: '{oops', other: 'theirs' } })
    const r = await page.evaluate(() => ({
      records: Object.fromEntries(RECORDS), local: Object.keys(localStorage).filter(k => k.startsWith('plumo')),
      other: localStorage.getItem('other'),
    }))
    assert.deepEqual(r.records, { plumo: SEALED_TEXT, plumo_pref: PREF_TEXT, plumo_broken_17: '{oops' })
    assert.deepEqual(r.local, [])
    assert.equal(r.other, 'theirs')
    await page.context().close()
  })

  // Records below have seen the tutorial, so a start writes nothing of its own over them.
  it('keeps the moved record when a killed move left the old copy behind', async () => {
    const page = await h.open({ storage: { plumo_pref: PREF_TEXT } })
    await page.evaluate(() => writeStore('plumo', '{"lang":"en","newer":1,"tour":1}'))
    // As after a kill between the move and the removal: the old text is still there.
    await page.evaluate(() => localStorage.setItem('plumo', '{"lang":"en","older":1,"tour":1}'))
    await page.reload()
    assert.deepEqual(await page.evaluate(() => [readStore('plumo'), Object.keys(localStorage).filter(k => k.startsWith('plumo'))]),
      ['{"lang":"en","newer":1,"tour":1}', []])
    await page.context().close()
  })

  it('leaves the previous record readable when a write fails', async () => {
    const page = await h.open({})
    await page.evaluate(() => writeStore('plumo', '{"v":1,"tour":1}'))
    const failed = await page.evaluate(async () => {
      const put = IDBObjectStore.prototype.put
      // The write reaches the store, then its transaction is cut short.
      IDBObjectStore.prototype.put = function (v, k) { const r = put.call(this, v, k); this.transaction.abort(); return r }
      try {
        await writeStore('plumo', '{"v":2,"tour":1}')
        return 'stored'
      } catch (e) {
        return e.name || 'failed'
      } finally {
        IDBObjectStore.prototype.put = put
      }
    })
    assert.notEqual(failed, 'stored')
    assert.equal(await page.evaluate(() => readStore('plumo')), '{"v":1,"tour":1}')
    await page.reload()
    assert.equal(await page.evaluate(() => readStore('plumo')), '{"v":1,"tour":1}')
    await page.context().close()
  })

  it('stores writes to one record in call order, the newest last', async () => {
    const page = await h.open({})
    const last = await page.evaluate(async () => {
      await Promise.all(Array.from({ length: 30 }, (_, i) => writeStore('plumo', `{"n":${i},"tour":1}`)))
      return readStore('plumo')
    })
    assert.equal(last, '{"n":29,"tour":1}')
    await page.reload()
    assert.equal(await page.evaluate(() => readStore('plumo')), '{"n":29,"tour":1}')
    await page.context().close()
  })

  // Large stretches are escaped by a worker; without one, or when it fails, by the page.
  for (const [how, worker, init] of [
    ['by the worker', true, undefined],
    ['without workers', false, () => { window.Worker = function () { throw new Error('no workers here') } }],
    ['when the worker fails', false, () => {
      const Real = window.Worker
      window.Worker = function (url, o) { return new Real('no-such-worker.js', o) }
    }],
  ]) {
  it(`stores the exact text through edits around the pictures of a large note, ${how}`, async () => {
    const page = await h.open({ init })
    // The stored record as IndexedDB holds it, read without our own functions.
    const idbText = () => page.evaluate(async () => {
      const idb = await new Promise((resolve, reject) => {
        const req = indexedDB.open('plumo')
        req.onsuccess = () => resolve(req.result)
        req.onerror = () => reject(req.error)
      })
      const v = await new Promise(resolve => { idb.transaction('records').objectStore('records').get('plumo').onsuccess = e => resolve(e.target.result) })
      idb.close()
      return typeof v === 'string' ? v : v.text()
    })
    await page.evaluate(() => {
      const pic = n => `<img src="data:image/png;base64,${btoa(String(n)).repeat(12000)}" alt='a "q" \\ ${n}'>`
      window.__pic = pic
      // Text that JSON escapes: quotes, backslashes, controls, line separators, a lone surrogate.
      const odd = '<p>"x" \\ \n\t\u2028 \ud800 𝄞 é</p>'
      db.notes.push({ id: 'big', cat: 'c0', title: 'Big "one"', html: odd + pic(1) + odd + pic(2) + pic(3) + '<p>end</p>', ts: 1, cr: 1 })
      db.notes.push({ id: 'two', cat: 'c0', title: 'Two', html: pic(4) + pic(5), ts: 2, cr: 2 })
    })
    const edits = [
      n => { n.html = n.html.replace('<p>end</p>', '<p>end and more</p>') },
      n => { n.html = '<p>first</p>' + n.html },
      n => { n.html = n.html.replace(window.__pic(2), '') },
      n => { n.html = n.html.replace(window.__pic(3), window.__pic(3) + window.__pic(6)) },
      n => { n.title = 'Renamed \u0001' },
      n => { n.extra = { kept: 'as JSON writes it' } },
      n => { delete n.extra; n.html = n.html.replaceAll('<img', '<p><img') },
    ]
    for (let i = 0; i < edits.length; i++) {
      const want = await page.evaluate(async src => {
        new Function('n', 'return (' + src + ')(n)')(db.notes.find(n => n.id === 'big'))
        await writeDb()
        return JSON.stringify(db)
      }, edits[i].toString())
      assert.ok(await idbText() === want, 'stored text after edit ' + i)
      assert.ok(await page.evaluate(() => readStore('plumo')) === want, 'kept text after edit ' + i)
    }
    // A change saved at once after a new start, before the notes were prepared.
    await page.reload()
    const want = await page.evaluate(async () => {
      db.notes[db.notes.length - 1].html += '<p>late</p>'
      await writeDb()
      return JSON.stringify(db)
    })
    assert.ok(await idbText() === want, 'stored text of the first save after a start')
    assert.equal(await page.evaluate(() => partWorker instanceof Worker), worker)
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
  }
})

// No room for a copy of an unreadable record: copies are refused from the start.
function refuseCopies() {
  const put = IDBObjectStore.prototype.put
  IDBObjectStore.prototype.put = function (v, k) {
    if (String(k).startsWith('plumo_broken_') && !window.__roomAgain) throw new DOMException('full', 'QuotaExceededError')
    return put.call(this, v, k)
  }
}

describe('unreadable record without room for a copy', () => {
  const open = () => h.open({ storage: { plumo: '{"notes":[{"id"' }, init: refuseCopies })

  it('says so until the user saves the text to a file, then saving resumes', async () => {
    const page = await open()
    await page.waitForFunction(() => !document.getElementById('notice').hidden)
    assert.match(await page.textContent('#notice'), /could not be read/)
    await page.click('#new')
    await page.keyboard.type('kept')
    assert.equal(await stored(page, 'plumo'), '{"notes":[{"id"', 'nothing overwrites the unreadable text')
    assert.equal(await page.isHidden('#notice'), false)

    await page.evaluate(() => { window.__host.answers.save_file = false })
    await page.click('#notice [data-nt="keep"]')
    assert.equal(await page.isHidden('#notice'), false, 'a cancelled save keeps the notice')
    await page.evaluate(() => { window.__host.answers.save_file = true })
    await page.click('#notice [data-nt="keep"]')
    await page.waitForFunction(() => document.getElementById('notice').hidden)
    const saved = await page.evaluate(() => {
      const [, args] = window.__host.calls.filter(c => c[0] === 'save_file').pop()
      return [args.name, new TextDecoder().decode(args.data)]
    })
    assert.match(saved[0], /^plumo-unreadable-.*\.json$/)
    assert.equal(saved[1], '{"notes":[{"id"')
    assert.equal(JSON.parse(await stored(page, 'plumo')).notes[0].title, 'kept', 'the edit is stored')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('resumes saving once the user discards the text', async () => {
    const page = await open()
    await page.waitForFunction(() => !document.getElementById('notice').hidden)
    await page.click('#notice [data-nt="drop"]')
    await page.click('body > dialog[open] button[value="n"]')
    assert.equal(await page.isHidden('#notice'), false, 'no keeps the choice open')
    await page.click('#notice [data-nt="drop"]')
    await page.click('body > dialog[open] button[value="y"]')
    await page.waitForFunction(() => document.getElementById('notice').hidden)
    assert.equal(JSON.parse(await stored(page, 'plumo')).theme, 'light')
    await page.context().close()
  })

  it('copies the text aside by itself once there is room again', async () => {
    const page = await open()
    await page.waitForFunction(() => !document.getElementById('notice').hidden)
    await page.evaluate(() => { window.__roomAgain = true })
    await page.click('#theme')
    await page.waitForFunction(() => document.getElementById('notice').hidden)
    const r = await page.evaluate(async () => {
      await window.__PLUMO_FLUSH__()
      return [[...RECORDS.keys()].filter(k => k.startsWith('plumo_broken_')).map(k => RECORDS.get(k)), JSON.parse(readStore('plumo')).theme]
    })
    assert.deepEqual(r, [['{"notes":[{"id"'], 'dark'])
    await page.context().close()
  })
})
