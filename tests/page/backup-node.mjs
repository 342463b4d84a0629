// Backup files made and read with Node's own zlib and crypto, independent of the page:
// "PLMO0" + gzip(JSON), or "PLMO1" + salt(16) + IV(12) + AES-256-GCM(gzip) + tag,
// the key being the first 32 of 64 PBKDF2-HMAC-SHA-256 bytes at 600 000 iterations.
import { gzipSync, gunzipSync } from 'node:zlib'
import { randomBytes } from 'node:crypto'
import { derive, gcmOpen, gcmSeal } from './sealed-node.mjs'

export const BK_IT = 600000

export function makeBackup(db, pass, { app = 'plumo', ts = Date.now() } = {}) {
  const z = gzipSync(Buffer.from(JSON.stringify({ v: 1, app, ts, db }), 'utf8'))
  if (!pass) return Buffer.concat([Buffer.from('PLMO0'), z])
  const salt = randomBytes(16)
  const iv = randomBytes(12)
  return Buffer.concat([Buffer.from('PLMO1'), salt, iv, gcmSeal(derive(pass, salt, BK_IT).key, iv, z)])
}

// {magic, gzip (the bytes gunzipped), text (the envelope's JSON text)}.
export function readBackupNode(bytes, pass) {
  const b = Buffer.from(bytes)
  const magic = b.subarray(0, 5).toString('latin1')
  const z = magic === 'PLMO1' ? gcmOpen(derive(pass, b.subarray(5, 21), BK_IT).key, b.subarray(21, 33), b.subarray(33)) : b.subarray(5)
  return { magic, gzip: z, text: gunzipSync(z).toString('utf8') }
}

// Hands `bytes` to the page as the host's read_file answer.
export function serveFile(page, bytes) {
  return page.evaluate(a => { window.__host.answers.read_file = () => new Uint8Array(a).buffer }, [...bytes])
}

/* global restore */

// Restores `bytes` as a backup file, typing `pass` when the passphrase is asked;
// resolves to the toast it ends with.
export async function restoreBytes(page, bytes, pass) {
  await serveFile(page, bytes)
  const done = page.evaluate(() => restore('/b.plmo'))
  if (pass !== undefined) {
    await page.waitForSelector('dialog.sec[open] input')
    await page.fill('dialog.sec input', pass)
    await page.click('dialog.sec button[value=ok]')
  }
  await done
  return page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
}
