// The page's zip container against archives made by Info-ZIP and python3's
// zipfile, damaged and hostile archives, and its writer checked by those tools.
// Page globals used inside page.evaluate callbacks.
/* global crc, zipB, unzip, inflate, fromB64, toB64, failure */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs'
import { execFileSync, spawnSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import zlib from 'node:zlib'
import { setup, ROOT } from './harness.mjs'

const FIXTURES = join(ROOT, 'tests/fixtures/zip')
const fixture = name => readFileSync(join(FIXTURES, name))
const ENV = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' }

let env, page, tmp

// Helpers installed in the page: base64 in and out, and a full read of an archive.
function installHelpers() {
  window.fromB64 = s => Uint8Array.from(atob(s), c => c.charCodeAt(0))
  window.toB64 = b => {
    let s = ''
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000))
    return btoa(s)
  }
  window.readAll = async b64 => {
    const z = unzip(fromB64(b64))
    const out = []
    for (const [name, rec] of z.M) {
      const row = { name, ...rec }
      try {
        const got = await z.get(name)
        row.data = got && toB64(got)
      } catch (e) { row.error = e.message }
      out.push(row)
    }
    return out
  }
  window.failure = async f => { try { await f(); return null } catch (e) { return e.message } }
}

// What python3's zipfile reads from an archive: the oracle for names, records and contents.
function pythonRead(file) {
  const out = execFileSync('python3', ['-c', `
import base64, json, sys, zipfile, warnings
warnings.simplefilter('ignore')
z = zipfile.ZipFile(sys.argv[1])
rows = []
for i in z.infolist():
    # Without the UTF-8 flag zipfile decodes names as CP437; the bytes are UTF-8 here.
    name = i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('utf-8', 'replace')
    rows.append({'name': name, 'm': i.compress_type, 'cs': i.compress_size, 'us': i.file_size,
                 'off': i.header_offset, 'crc': i.CRC, 'flags': i.flag_bits, 'version': i.create_version,
                 'needed': i.extract_version, 'date': list(i.date_time), 'attr': i.external_attr,
                 'extra': len(i.extra), 'comment': len(i.comment),
                 'data': base64.b64encode(z.read(i)).decode()})
print(json.dumps({'rows': rows, 'test': z.testzip()}))
`, file], { env: ENV })
  return JSON.parse(out)
}

const b64 = buf => Buffer.from(buf).toString('base64')
const readAll = buf => page.evaluate(s => window.readAll(s), b64(buf))

before(async () => {
  env = await setup()
  page = await env.open()
  await page.evaluate(installHelpers)
  tmp = mkdtempSync(join(tmpdir(), 'plumo-zip-'))
})
after(async () => {
  rmSync(tmp, { recursive: true, force: true })
  await env.close()
})

describe('crc', () => {
  it('gives the standard CRC-32 of zip', async () => {
    const noise = Buffer.from(Array.from({ length: 70001 }, (_, i) => (i * 7919 + (i >> 5)) & 0xFF))
    const cases = [
      ['empty', Buffer.alloc(0)],
      ['one byte', Buffer.from('a')],
      ['check value', Buffer.from('123456789')],
      ['every byte value', Buffer.from(Array.from({ length: 256 }, (_, i) => i))],
      ...Array.from({ length: 17 }, (_, n) => [`${n + 1} bytes of noise`, noise.subarray(3, 4 + n)]),
      ['70,001 bytes of noise', noise],
    ]
    const got = await page.evaluate(list => list.map(s => crc(fromB64(s))), cases.map(c => b64(c[1])))
    cases.forEach(([name, bytes], i) => assert.equal(got[i], zlib.crc32(bytes), name))
    assert.equal(got[0], 0)
    assert.equal(got[2], 0xCBF43926)
  })

  it('takes typed arrays, array buffers and plain arrays alike', async () => {
    const got = await page.evaluate(() => {
      const u = new TextEncoder().encode('123456789')
      const wide = new Uint8Array(12)
      wide.set(u, 2)
      return [crc(u), crc(u.buffer), crc([...u]), crc(wide.subarray(2, 11)), crc(new DataView(wide.buffer, 2, 9))]
    })
    assert.deepEqual(got, Array(5).fill(0xCBF43926))
  })
})

describe('unzip reading archives made by other tools', () => {
  const READABLE = [
    'stored.zip', 'deflated.zip', 'long-comment.zip', 'data-descriptor-stdin.zip', 'data-descriptor-python.zip',
    'duplicate-names.zip', 'empty-deflated.zip', 'utf8-names-python.zip', 'utf8-names-infozip.zip',
  ]
  for (const name of READABLE) {
    it(`reads ${name} as python3's zipfile does`, async () => {
      const want = pythonRead(join(FIXTURES, name))
      assert.equal(want.test, null)
      const got = await readAll(fixture(name))
      // A name listed twice keeps its first place and takes the later record.
      const last = new Map(want.rows.map(r => [r.name, r]))
      assert.deepEqual(got.map(r => r.name), [...last.keys()])
      for (const g of got) {
        const w = last.get(g.name)
        assert.deepEqual({ m: g.m, cs: g.cs, us: g.us, off: g.off, data: g.data },
          { m: w.m, cs: w.cs, us: w.us, off: w.off, data: w.data }, g.name)
      }
    })
  }

  it('returns stored bytes unchanged and deflated entries inflated', async () => {
    const got = await readAll(fixture('deflated.zip'))
    const byName = Object.fromEntries(got.map(r => [r.name, r]))
    const lorem = Array.from({ length: 200 }, (_, i) => `Line ${i + 1} of a text that deflates well.\n`).join('')
    assert.equal(byName['lorem.txt'].m, 8)
    assert.equal(Buffer.from(byName['lorem.txt'].data, 'base64').toString(), lorem)
    assert.equal(byName['bytes.bin'].m, 8)
    assert.deepEqual([...Buffer.from(byName['bytes.bin'].data, 'base64')], Array.from({ length: 1024 }, (_, i) => i & 0xFF))
    const stored = await readAll(fixture('stored.zip'))
    assert.deepEqual(stored.map(r => [r.name, r.m]), [['hello.txt', 0], ['bytes.bin', 0], ['empty.txt', 0]])
    assert.equal(Buffer.from(stored[0].data, 'base64').toString(), 'Hello, zip!\n')
  })

  it('resolves a name listed twice to the later record', async () => {
    const got = await page.evaluate(async s => {
      const z = unzip(fromB64(s))
      return [[...z.M.keys()], await z.text('dup.txt')]
    }, b64(fixture('duplicate-names.zip')))
    assert.deepEqual(got, [['a.txt', 'dup.txt', 'b.txt'], 'second copy'])
  })

  it('gives zero bytes and empty text for empty entries, stored or deflated', async () => {
    const got = await page.evaluate(async s => {
      const z = unzip(fromB64(s))
      const out = []
      for (const n of z.M.keys()) out.push([n, z.M.get(n).m, (await z.get(n)).length, await z.text(n)])
      return out
    }, b64(fixture('empty-deflated.zip')))
    assert.deepEqual(got, [['empty.txt', 8, 0, ''], ['empty-stored.txt', 0, 0, '']])
  })

  it('decodes text as UTF-8, dropping a leading byte-order mark and replacing invalid bytes', async () => {
    const got = await page.evaluate(async s => {
      const z = unzip(fromB64(s))
      const w = unzip(zipB([['bad.txt', new Uint8Array([0x41, 0xFF, 0x42])], ['mid.txt', '\uFEFFa\uFEFFb']]))
      return [await z.text('bom.txt'), await w.text('bad.txt'), await w.text('mid.txt')]
    }, b64(fixture('deflated.zip')))
    assert.deepEqual(got, ['Olá, mundo\n', 'A\uFFFDB', 'a\uFEFFb'])
  })

  it('reads UTF-8 names whether or not the archive sets the UTF-8 flag', async () => {
    for (const [file, names] of [
      ['utf8-names-python.zip', ['café/naïve résumé.txt', '日本語.txt', 'fête 🎉.txt']],
      ['utf8-names-infozip.zip', ['café/naïve résumé.txt', '日本語.txt']],
    ]) {
      const got = await page.evaluate(async s => {
        const z = unzip(fromB64(s))
        return Promise.all([...z.M.keys()].map(async n => [n, (await z.text(n)).trim()]))
      }, b64(fixture(file)))
      assert.deepEqual(got.map(r => r[0]), names, file)
      assert.ok(got.every(r => r[1].length > 0), file)
    }
  })

  it('yields null for unsupported methods, encrypted entries and unknown names, and still reads the rest', async () => {
    const got = await page.evaluate(async ([bz, enc]) => {
      const a = unzip(fromB64(bz)), b = unzip(fromB64(enc))
      return {
        bzipMethod: a.M.get('lorem.txt').m,
        bzip: [await a.get('lorem.txt'), await a.text('lorem.txt')],
        beside: await a.text('hello.txt'),
        encrypted: [await b.get('lorem.txt'), await b.get('hello.txt'), await b.text('hello.txt')],
        missing: [await a.get('nope.txt'), await a.get('Hello.txt'), await a.get('__proto__'),
          await a.get('constructor'), await a.text('toString')],
      }
    }, [b64(fixture('bzip2-method12.zip')), b64(fixture('encrypted-zipcrypto.zip'))])
    assert.deepEqual(got, {
      bzipMethod: 12, bzip: [null, null], beside: 'Hello, zip!\n',
      encrypted: [null, null, null], missing: [null, null, null, null, null],
    })
  })
})

// The archive zipB builds from these entries, its offsets, and patched copies of it
// for the damage tables.
const SAMPLE = [['first.txt', 'first entry'], ['second.txt', 'second entry, a little longer']]
async function makeSample() {
  const sample = Buffer.from(await page.evaluate(e => [...zipB(e)], SAMPLE))
  const eocd = sample.length - 22
  const cd = sample.readUInt32LE(eocd + 16)
  const at = { eocd, cd, cd2: cd + 46 + 'first.txt'.length, local2: sample.readUInt32LE(cd + 46 + 9 + 42) }
  const patch = fn => { const b = Buffer.from(sample); fn(b); return b }
  return { sample, at, patch }
}

describe('unzip refusing damaged archives', () => {
  it('fails with "Not a zip file" when there is no end record', async () => {
    const cases = [
      ['empty input', Buffer.alloc(0)],
      ['21 bytes', Buffer.alloc(21)],
      ['21 bytes holding the signature', Buffer.concat([Buffer.from('PK\x05\x06'), Buffer.alloc(17)])],
      ['a text file', Buffer.from('just some text, long enough to search through for a signature')],
      ['an archive cut before its end record', fixture('truncated-end.zip')],
    ]
    const got = await page.evaluate(list => Promise.all(list.map(s => failure(() => unzip(fromB64(s))))),
      cases.map(c => b64(c[1])))
    cases.forEach(([name], i) => assert.equal(got[i], 'Not a zip file', name))
  })

  it('fails with an error, not a partial map, when the directory runs past the end', async () => {
    const { at, patch } = await makeSample()
    const cases = [
      ['an archive that lost its start', fixture('truncated-start.zip')],
      ['an entry count beyond the directory', patch(b => b.writeUInt16LE(0xFFFF, at.eocd + 10))],
      ['a ZIP64 placeholder directory offset', patch(b => b.writeUInt32LE(0xFFFFFFFF, at.eocd + 16))],
      ['a directory offset inside the end record', patch(b => b.writeUInt32LE(at.eocd + 1, at.eocd + 16))],
      ['a name length past the end', patch(b => b.writeUInt16LE(0xFFFF, at.cd2 + 28))],
      ['an extra field length past the end', patch(b => b.writeUInt16LE(0xFFFF, at.cd + 30))],
      ['a comment length past the end', patch(b => b.writeUInt16LE(0xFFFF, at.cd2 + 32))],
    ]
    const got = await page.evaluate(list => Promise.all(list.map(s => failure(() => unzip(fromB64(s))))),
      cases.map(c => b64(c[1])))
    cases.forEach(([name], i) => assert.equal(got[i], 'Damaged zip file', name))
  })

  it('fails get for a local header past the end, and cuts data that runs past the end', async () => {
    const { sample, at, patch } = await makeSample()
    const cases = [
      ['local header offset past the end', patch(b => b.writeUInt32LE(sample.length - 10, at.cd2 + 42)), 'Damaged zip file'],
      ['ZIP64 placeholder local offset', patch(b => b.writeUInt32LE(0xFFFFFFFF, at.cd2 + 42)), 'Damaged zip file'],
      ['local name length past the end', patch(b => b.writeUInt16LE(0xFFFF, at.local2 + 26)), 'Damaged zip file'],
      ['local extra length past the end', patch(b => b.writeUInt16LE(0xFFFF, at.local2 + 28)), 'Damaged zip file'],
    ]
    const got = await page.evaluate(list => Promise.all(list.map(async s => {
      const z = unzip(fromB64(s))
      return [await z.text('first.txt'), await failure(() => z.get('second.txt'))]
    })), cases.map(c => b64(c[1])))
    cases.forEach(([name, , error], i) => assert.deepEqual(got[i], ['first entry', error], name))

    const long = patch(b => b.writeUInt32LE(0xFFFFFFFF, at.cd2 + 20))
    const start = at.local2 + 30 + 'second.txt'.length
    const cut = await page.evaluate(async s => toB64(await unzip(fromB64(s)).get('second.txt')), b64(long))
    assert.deepEqual(Buffer.from(cut, 'base64'), long.subarray(start))
  })

  it('rejects get and text with the decompressor error for a broken deflate stream', async () => {
    const good = fixture('deflated.zip')
    const bad = Buffer.from(good)
    bad[30 + good.readUInt16LE(26) + good.readUInt16LE(28)] = 0xFF // first block header: reserved block type 3
    const got = await page.evaluate(async s => {
      const z = unzip(fromB64(s))
      return [await failure(() => z.get('lorem.txt')), await failure(() => z.text('lorem.txt')), await z.text('bom.txt')]
    }, b64(bad))
    assert.ok(got[0] && got[1], 'get and text reject')
    assert.equal(got[2], 'Olá, mundo\n')
  })

  it('decodes invalid UTF-8 in names with replacement characters', async () => {
    const { sample, at } = await makeSample()
    sample[at.cd + 46] = 0xFF
    const names = await page.evaluate(s => [...unzip(fromB64(s)).M.keys()], b64(sample))
    assert.deepEqual(names, ['\uFFFDirst.txt', 'second.txt'])
  })
})

describe('unzip stopping zip bombs', () => {
  it('stops an entry that inflates beyond its stated size, and still reads the others', async () => {
    const got = await page.evaluate(async s => {
      const z = unzip(fromB64(s))
      return [z.M.get('zeros.bin').us, await failure(() => z.get('zeros.bin')), await failure(() => z.text('zeros.bin')),
        await z.text('ok.txt')]
    }, b64(fixture('bomb-understated-size.zip')))
    assert.deepEqual(got, [1000, 'Inflated data exceeds 1000 bytes', 'Inflated data exceeds 1000 bytes', 'still readable'])
  })

  it('refuses an entry larger than 256 MiB without inflating it', async () => {
    // 300 MiB of zeros deflate to about 300 KB: too big to commit, quick to make.
    const file = join(tmp, 'bomb-over-ceiling.zip')
    execFileSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('zeros.bin', 'w') as f:
        block = bytes(1 << 20)
        for _ in range(300): f.write(block)
    z.writestr('ok.txt', 'still readable')
`, file])
    const got = await page.evaluate(async s => {
      const z = unzip(fromB64(s))
      return [z.M.get('zeros.bin').us, await failure(() => z.get('zeros.bin')), await z.text('ok.txt')]
    }, b64(readFileSync(file)))
    assert.deepEqual(got, [300 << 20, 'Zip entry too large', 'still readable'])
  })

  it('lets inflate stop at a given output size', async () => {
    const zeros = zlib.deflateRawSync(Buffer.alloc(4 << 20))
    const got = await page.evaluate(async s => {
      const d = fromB64(s)
      return [(await inflate(d)).length, (await inflate(d, 4 << 20)).length, await failure(() => inflate(d, (4 << 20) - 1)),
        await failure(() => inflate(d, 1 << 16)), await failure(() => inflate(new Uint8Array(0)))]
    }, b64(zeros))
    assert.equal(got[0], 4 << 20)
    assert.equal(got[1], 4 << 20)
    assert.equal(got[2], `Inflated data exceeds ${(4 << 20) - 1} bytes`)
    assert.equal(got[3], 'Inflated data exceeds 65536 bytes')
    assert.ok(got[4], 'an empty stream is not a complete stream')
  })
})

describe('zipB', () => {
  const ENTRIES = [
    ['mimetype', 'text'],
    ['notes/résumé ü.txt', 'Héllo wörld\n'],
    ['word/media/image1.jpg', Array.from({ length: 3000 }, (_, i) => (i * 31) & 0xFF)],
    ['empty.txt', ''],
  ]
  const bytesOf = c => Buffer.from(typeof c === 'string' ? Buffer.from(c, 'utf8') : c)

  async function written() {
    const out = await page.evaluate(async e => {
      const list = e.map(([n, c]) => [n, typeof c === 'string' ? c : new Uint8Array(c)])
      return toB64(zipB(list))
    }, ENTRIES)
    const file = join(tmp, 'written.zip')
    writeFileSync(file, Buffer.from(out, 'base64'))
    return file
  }

  it('writes an archive Info-ZIP tests clean and lists in order, stored, with the right CRCs', async () => {
    const file = await written()
    const test = spawnSync('unzip', ['-t', file], { env: ENV, encoding: 'utf8' })
    assert.equal(test.status, 0, test.stdout + test.stderr)
    assert.match(test.stdout, /No errors detected/)
    // unzip -v lists each entry's size, method and CRC as Info-ZIP reads them. It takes
    // names without the UTF-8 flag for an old DOS charset, so only ASCII names compare.
    const listing = execFileSync('unzip', ['-v', file], { env: ENV, encoding: 'utf8' })
    const rows = listing.split('\n').filter(l => /^\s*\d+\s+Stored/.test(l)).map(l => l.trim().split(/\s+/))
    assert.deepEqual(rows.map(r => [+r[0], r[6]]),
      ENTRIES.map(e => [bytesOf(e[1]).length, zlib.crc32(bytesOf(e[1])).toString(16).padStart(8, '0')]))
    rows.forEach((r, i) => {
      if (/^[\x20-\x7e]*$/.test(ENTRIES[i][0])) assert.equal(r.slice(7).join(' '), ENTRIES[i][0])
    })
  })

  it('writes the fixed header fields python3 zipfile reads back', async () => {
    const got = pythonRead(await written())
    assert.equal(got.test, null)
    let off = 0
    got.rows.forEach((r, i) => {
      const [name, content] = ENTRIES[i]
      const data = bytesOf(content)
      assert.deepEqual(r, {
        name, m: 0, cs: data.length, us: data.length, off, crc: zlib.crc32(data), flags: 0, version: 20,
        needed: 20, date: [1980, 0, 0, 0, 0, 0], attr: 0, extra: 0, comment: 0, data: data.toString('base64'),
      })
      off += 30 + Buffer.byteLength(name) + data.length
    })
  })

  it('round-trips through unzip, with text, typed-array, array-buffer and plain-array contents', async () => {
    const got = await page.evaluate(async () => {
      const bytes = new Uint8Array([0, 1, 2, 250, 255])
      const z = unzip(zipB([['a.txt', 'Ça va ✓'], ['b.bin', bytes], ['c.bin', bytes.buffer], ['d.bin', [...bytes]],
        ['e.bin', bytes.subarray(3)]]))
      const out = [[...z.M.keys()], await z.text('a.txt')]
      for (const n of ['b.bin', 'c.bin', 'd.bin', 'e.bin']) out.push([...await z.get(n)])
      return out
    })
    assert.deepEqual(got, [['a.txt', 'b.bin', 'c.bin', 'd.bin', 'e.bin'], 'Ça va ✓',
      [0, 1, 2, 250, 255], [0, 1, 2, 250, 255], [0, 1, 2, 250, 255], [250, 255]])
  })

  it('refuses contents it cannot read at once, such as a Blob, instead of storing nothing', async () => {
    const got = await page.evaluate(() => {
      try { zipB([['a.txt', new Blob(['text'])]]); return 'written' } catch (e) { return e.message }
    })
    assert.match(got, /must be text or bytes, not Blob/)
  })

  it('reads back every name it writes unchanged, non-ASCII and a leading byte-order mark included', async () => {
    const names = ['notes/résumé ü.txt', '日本語/🎉.txt', '\uFEFFbom first.txt', 'Case.TXT', 'case.txt']
    const got = await page.evaluate(async list => {
      const z = unzip(zipB(list.map(n => [n, n])))
      return Promise.all([...z.M.keys()].map(async n => [n, await z.text(n)]))
    }, names)
    assert.deepEqual(got, names.map(n => [n, n.replace(/^\uFEFF/, '')]))
  })

  it('writes an empty list as a lone end record', async () => {
    const got = await page.evaluate(() => { const b = zipB([]); return [[...b], unzip(b).M.size] })
    assert.deepEqual(got, [[0x50, 0x4B, 5, 6, ...Array(18).fill(0)], 0])
    const file = join(tmp, 'empty.zip')
    writeFileSync(file, Buffer.from(got[0]))
    assert.deepEqual(pythonRead(file), { rows: [], test: null })
  })
})
