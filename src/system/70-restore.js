// ---- Manual backup and restore ----

const PASS_MIN = 8

// Stores `next` in place of the database, sealed when protection is on, in turn
// with the sealed writes; rejects when the store refuses it (nothing changed then).
function storeDb(next) {
  if (next.lk && K) {
    cancelSeal()
    sealLast++
    const write = sealQueue.then(async () => {
      const { iv, ct } = await aesE(K, UTF8.encode(JSON.stringify(next)))
      await writeStore(STORE, await makeSealedRecord(next.lk, iv, ct))
    })
    sealQueue = write.then(() => true, () => false)
    return write
  }
  cancelSave()
  return writeStore(STORE, JSON.stringify(next))
}

function chooseBackup() {
  if (!TR) return Promise.reject(new Error('no host'))
  return Promise.resolve(TR.dialog.open({ filters: [{ name: 'Plumo backup', extensions: ['plmo'] }] }))
    .then(p => Array.isArray(p) ? p[0] : p)
}

async function restore(path) {
  if (!path) path = await chooseBackup()
  if (!path) return
  let bytes
  try {
    bytes = new Uint8Array(await hostCall('read_file', { path }))
  } catch {
    return toast(t('bk_bad'))
  }
  let pass
  if (readMagic(bytes) === BK_ENC) {
    pass = await secretDlg(t('bk_pass'), false)
    if (!pass) return
  }
  toast(t('bk_reading'))
  let lists
  try {
    const env = await readBackup(bytes, pass)
    if (env.app !== 'plumo') throw new Error('another application')
    lists = checkBackupLists(env.db)
  } catch {
    return toast(t('bk_bad'))
  }
  const count = backupSize(lists)
  if (count > MERGE_ASK && !(await ask(t('bk_many').replace('{n}', count)))) return
  let next, shown = -1
  try {
    next = await mergeLists(lists, (done, total) => {
      const p = Math.floor(done * 100 / total)
      if (p !== shown) toast(t('bk_merging').replace('{p}', shown = p))
    })
  } catch {
    return toast(t('bk_bad'))
  }
  try {
    await storeDb(next)
  } catch {
    return toast('Storage error — ' + t('bk_none'))
  }
  db = next
  if (cur && cur_()) open(cur)
  else open(null)
  render()
  toast('✓ ' + t('bk_done'))
}

// The passphrase typed twice; a mismatch or one under PASS_MIN is refused.
function isPassOk(a, b) { return a === b && a.length >= PASS_MIN }

async function backupDlg() {
  let f
  const r = await mkdlg(`<h3>${esc(t('bk_exp'))}</h3>` +
    `<label class="row"><input type="radio" name="enc" value="1" checked> ${esc(t('bk_enc'))}</label>` +
    `<label class="row"><input type="radio" name="enc" value="0"> ${esc(t('bk_plain'))}</label>` +
    secretField(false, ` placeholder="${esc(t('bk_pass'))}"`) +
    secretField(false, ` placeholder="${esc(t('lk_again'))}"`) + okCancel(), d => {
    f = d
    d.returnValue = ''
    wireOkCancel(d)
    setTimeout(() => d.querySelector('input[type=password]').focus())
  })
  if (r !== 'ok') return
  const enc = f.querySelector('input[name=enc]:checked').value === '1'
  const [a, b] = [...f.querySelectorAll('input[type=password]')].map(i => i.value)
  if (enc && !isPassOk(a, b)) return toast(t('lk_mis'))
  if (!enc && (db.vault || []).length && !(await ask(t('bk_vault')))) return
  toast(t('bk_making'))
  const bytes = await mkBackup(enc ? a : null)
  try {
    if (await hostCall('save_file', { name: backupName(), data: bytes })) toast('✓ ' + t('bk_ok'))
  } catch (e) {
    toast(errorText(e))
  }
}
