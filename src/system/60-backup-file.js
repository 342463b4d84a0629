// ---- Backup files ----
// "PLMO0" + gzip of the JSON envelope, or "PLMO1" + salt(16) + IV(12) +
// AES-256-GCM(gzip) with its tag; the key is the first half of PBKDF2 at IT.

const BK_PLAIN = 'PLMO0'
const BK_ENC = 'PLMO1'
// What a backup may unpack to: far above any real database, far below a hang.
const BK_MAX_BYTES = 256 * 1024 * 1024

function backupName(ms = Date.now()) {
  const d = new Date(ms)
  return 'Plumo-' + d.getFullYear() + p2(d.getMonth() + 1) + p2(d.getDate()) + '-' + p2(d.getHours()) + p2(d.getMinutes()) + '.plmo'
}

// vault false: the vault entries stay out (an unencrypted automatic backup).
async function mkBackup(pass, { vault = true } = {}) {
  const copy = { ...db }
  delete copy.lk
  if (!vault) delete copy.vault
  const z = await gz(UTF8.encode(JSON.stringify({ v: 1, app: 'plumo', ts: Date.now(), db: copy })), true)
  if (!pass) return cat8(BK_PLAIN, z)
  const salt = rnd(16)
  const { key } = await kdf(pass, salt, IT)
  const { iv, ct } = await aesE(key, z)
  return cat8(BK_ENC, salt, iv, ct)
}

function readMagic(u) { return String.fromCharCode(...u.subarray(0, 5)) }

// gunzip that gives up beyond `max` bytes instead of filling the memory.
async function gunzipMax(bytes, max) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip')).getReader()
  const parts = []
  let size = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    size += value.length
    if (size > max) {
      reader.cancel()
      throw new Error('backup too large')
    }
    parts.push(value)
  }
  return cat8(...parts)
}

// The envelope; throws on another start, a wrong passphrase or damaged data.
async function readBackup(bytes, pass) {
  const u = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)
  const magic = readMagic(u)
  let z
  if (magic === BK_PLAIN) {
    z = u.subarray(5)
  } else if (magic === BK_ENC) {
    if (u.length < 33 + 16) throw new Error('backup too short')
    const { key } = await kdf(pass || '', u.slice(5, 21), IT)
    z = await aesD(key, u.slice(21, 33), u.subarray(33))
  } else {
    throw new Error('not a backup')
  }
  const text = new TextDecoder('utf-8', { fatal: true }).decode(await gunzipMax(z, BK_MAX_BYTES))
  return parseRecord(text)
}
