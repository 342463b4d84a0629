// Sealed records made and opened with Node's own crypto, independent of the page:
// PBKDF2-HMAC-SHA-256 (512 bits: AES key, then verifier), AES-256-GCM, Base64 fields.
import { pbkdf2Sync, randomBytes, createCipheriv, createDecipheriv } from 'node:crypto'

export function derive(secret, salt, it) {
  const bits = pbkdf2Sync(Buffer.from(secret, 'utf8'), salt, it, 64, 'sha256')
  return { key: bits.subarray(0, 32), ver: bits.subarray(32).toString('base64') }
}

export function gcmOpen(key, iv, data) {
  const d = createDecipheriv('aes-256-gcm', key, iv)
  d.setAuthTag(data.subarray(data.length - 16))
  return Buffer.concat([d.update(data.subarray(0, data.length - 16)), d.final()])
}

export function gcmSeal(key, iv, plain) {
  const c = createCipheriv('aes-256-gcm', key, iv)
  return Buffer.concat([c.update(plain), c.final(), c.getAuthTag()])
}

// The database inside a stored sealed record's text.
export function openRecord(text, secret) {
  const r = JSON.parse(text)
  const { key } = derive(secret, Buffer.from(r.s, 'base64'), r.it)
  return JSON.parse(gcmOpen(key, Buffer.from(r.iv, 'base64'), Buffer.from(r.c, 'base64')).toString('utf8'))
}

// A sealed record of `db` under `secret`; the lock record goes inside, as the page keeps it.
export function sealRecord(db, secret, { ty = 'pin', it = 1000 } = {}) {
  const salt = randomBytes(16)
  const { key, ver } = derive(secret, salt, it)
  const lk = { s: salt.toString('base64'), it, v: ver, ty }
  const iv = randomBytes(12)
  const c = gcmSeal(key, iv, Buffer.from(JSON.stringify({ ...db, lk }), 'utf8'))
  return JSON.stringify({ sealed: 1, s: lk.s, it, ty, iv: iv.toString('base64'), c: c.toString('base64') })
}

// A stored record's text once pending writes have ended (null when absent).
export function stored(page, key = 'plumo') {
  return page.evaluate(async k => {
    await window.__PLUMO_FLUSH__()
    return window.readStore(k)
  }, key)
}

// Sets a PIN or password through the page's own setup dialog; resolves with its answer.
export async function protect(page, secret, { ty = 'pin', repeat = secret } = {}) {
  const done = page.evaluate(() => window.setupLock())
  await page.waitForSelector('dialog.sec[open]')
  if (ty === 'pw') await page.check('dialog.sec input[value=pw]')
  const f = page.locator('dialog.sec input[type=password]')
  await f.nth(0).fill(secret)
  await f.nth(1).fill(repeat)
  await page.click('dialog.sec button[value=ok]')
  return done
}
