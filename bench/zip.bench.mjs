// Zip container throughput in headless Chromium and in the real program
// (WebKitGTK), side by side: CRC-32, and unzip + get of a 20 MB deflated archive
// made by python3's zipfile, beside native zlib figures.
/* global crc, unzip */
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import zlib from 'node:zlib'
import { eachEngine } from './engines.mjs'

const ROUNDS = 5
const tmp = mkdtempSync(join(tmpdir(), 'plumo-zip-bench-'))
try {
  const file = join(tmp, 'bench.zip')
  // Base64 of random bytes deflates to about 76 %: 27 MB of text give a 20 MB archive.
  execFileSync('python3', ['-c', `
import base64, random, sys, zipfile
rnd = random.Random(7)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(64):
        raw = rnd.randbytes(320 * 1024)
        z.writestr('part/%02d.txt' % i, base64.encodebytes(raw))
`, file])
  const archive = readFileSync(file)
  const mb = n => n / 1e6
  const rate = (bytes, ms) => `${(mb(bytes) / (ms / 1000)).toFixed(0)} MB/s`
  const best = times => Math.min(...times)

  const nodeTimes = []
  let nodeValue
  for (let r = 0; r < ROUNDS; r++) {
    const t = performance.now()
    nodeValue = zlib.crc32(archive)
    nodeTimes.push(performance.now() - t)
  }
  const native = JSON.parse(execFileSync('python3', ['-c', `
import json, sys, time, zipfile
best = None
for _ in range(${ROUNDS}):
    t = time.perf_counter()
    with zipfile.ZipFile(sys.argv[1]) as z:
        n = sum(len(z.read(i)) for i in z.infolist())
    best = min(best or 1e9, time.perf_counter() - t)
print(json.dumps({'ms': best * 1000, 'out': n}))
`, file]))

  console.log('native (node and python3 with zlib):')
  console.log(`  crc (node zlib.crc32)   ${best(nodeTimes).toFixed(1)} ms  ${rate(archive.length, best(nodeTimes))}`)
  console.log(`  python3 zipfile read    ${native.ms.toFixed(1)} ms  ${rate(native.out, native.ms)} of output (zlib, with CRC check)`)
  await eachEngine(async engine => {
    const page = await engine.open()
    await page.put('bench', archive)
    // CRC-32 of the whole archive.
    const pageCrc = await page.run(rounds => {
      const times = []
      let value
      for (let r = 0; r < rounds; r++) {
        const t = performance.now()
        value = crc(window.bench)
        times.push(performance.now() - t)
      }
      return { value, times }
    }, ROUNDS)
    // The bit-by-bit form, on 2 MB, to show what the table buys.
    const bitwise = await page.run(() => {
      const b = window.bench.subarray(0, 2e6)
      const t = performance.now()
      let c = 0xFFFFFFFF
      for (let i = 0; i < b.length; i++) {
        c ^= b[i]
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1
      }
      return { ms: performance.now() - t, bytes: b.length, same: ((c ^ 0xFFFFFFFF) >>> 0) === crc(b) }
    })

    // unzip + get of every entry.
    const read = await page.run(async rounds => {
      const times = [], index = []
      let out = 0, entries = 0
      for (let r = 0; r < rounds; r++) {
        const t = performance.now()
        const z = unzip(window.bench)
        index.push(performance.now() - t)
        out = 0
        for (const name of z.M.keys()) out += (await z.get(name)).length
        times.push(performance.now() - t)
        entries = z.M.size
      }
      return { times, index, out, entries }
    }, ROUNDS)
    console.log(engine.label + ':')
    console.log(`  archive: ${mb(archive.length).toFixed(1)} MB, ${read.entries} entries, ${mb(read.out).toFixed(1)} MB inflated`)
    console.log(`  crc (page, table)       ${best(pageCrc.times).toFixed(1)} ms  ${rate(archive.length, best(pageCrc.times))}` +
      `  ${pageCrc.value === nodeValue ? 'same value as zlib' : 'VALUE DIFFERS FROM ZLIB'}`)
    console.log(`  crc (page, bit by bit)  ${bitwise.ms.toFixed(1)} ms on 2 MB  ${rate(bitwise.bytes, bitwise.ms)}` +
      `  ${bitwise.same ? 'same value' : 'VALUE DIFFERS'}`)
    console.log(`  unzip index             ${best(read.index).toFixed(2)} ms`)
    console.log(`  unzip + get all         ${best(read.times).toFixed(1)} ms  ${rate(read.out, best(read.times))} of output`)
    await page.close()
  })
} finally {
  rmSync(tmp, { recursive: true, force: true })
}
