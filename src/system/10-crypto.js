// system: protected storage, the app lock, backups and the boot sequence,
// served as system.js (these files in name order). Loaded last; extends save,
// flush, gate and hid of the spine.
//
// For the settings dialog and the global keys:
// - `lockSettings(box, reopen)` fills `box` with the protection controls;
//   `reopen()` is called when the dialog should be drawn again.
// - `backupSettings(box)` fills `box` with the backup controls.
// - `lockNow()`, `backupDlg()`, `restore()`, `autoBackup()`; no key acts while
//   `modalShown()` (app.js), the lock screen included.
// - `LOCKED()`: the stored database is sealed and not opened; write nothing.
// - `checkUpd(manual)` checks for a newer release (the settings' "check now");
//   `notify(title, body)` toasts and sends a system notification unless `db.nt.off`.
//
// ---- Crypto and encoding primitives ----
// Everything goes through the platform's Web Cryptography and compression
// streams; nothing here is home-made cryptography.

const IT = 600000
const B64_CHUNK = 32768

function b64(bytes) {
  const u = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)
  let s = ''
  for (let i = 0; i < u.length; i += B64_CHUNK) s += String.fromCharCode.apply(null, u.subarray(i, i + B64_CHUNK))
  return btoa(s)
}

// Base64 of a large buffer without holding the page's thread: the platform's
// reader encodes it beside the page.
function b64Big(bytes) {
  return new Promise((resolve, reject) => {
    const r = new FileReader()
    r.onload = () => resolve(r.result.slice(r.result.indexOf(',') + 1))
    r.onerror = () => reject(r.error)
    r.readAsDataURL(new Blob([bytes]))
  })
}

function ub(text) {
  const s = atob(text)
  const u = new Uint8Array(s.length)
  for (let i = 0; i < s.length; i++) u[i] = s.charCodeAt(i)
  return u
}

function rnd(n) { return crypto.getRandomValues(new Uint8Array(n)) }

const UTF8 = new TextEncoder()

// 512 derived bits: the first half is the AES key, the second the verifier.
async function kdf(secret, salt, iterations) {
  const base = await crypto.subtle.importKey('raw', UTF8.encode(secret), 'PBKDF2', false, ['deriveBits'])
  const bits = new Uint8Array(await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, base, 512))
  const key = await crypto.subtle.importKey('raw', bits.subarray(0, 32), 'AES-GCM', false, ['encrypt', 'decrypt'])
  const ver = b64(bits.subarray(32))
  bits.fill(0)
  return { key, ver }
}

async function aesE(key, bytes) {
  const iv = rnd(12)
  const ct = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, bytes))
  return { iv, ct }
}

async function aesD(key, iv, ct) {
  return new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, ct))
}

function cat8(...parts) {
  const bs = parts.map(p => typeof p === 'string' ? UTF8.encode(p) : p instanceof Uint8Array ? p : new Uint8Array(p))
  const out = new Uint8Array(bs.reduce((n, b) => n + b.length, 0))
  let at = 0
  for (const b of bs) { out.set(b, at); at += b.length }
  return out
}

async function gz(bytes, compress) {
  const stream = compress ? new CompressionStream('gzip') : new DecompressionStream('gzip')
  const out = new Blob([bytes]).stream().pipeThrough(stream)
  return new Uint8Array(await new Response(out).arrayBuffer())
}
