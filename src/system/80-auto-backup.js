// ---- Automatic backup, the fresh-installation offer and the backup settings ----

const BK_EVERY = 72000000
// The passphrase of encrypted automatic backups, asked once per run.
let bkPass
let bkBusy = false

async function askBackupPass() {
  let f
  const r = await mkdlg(`<p>${esc(t('bk_pass'))}</p>` + secretField(false) +
    secretField(false, ` placeholder="${esc(t('lk_again'))}"`) + okCancel(), d => {
    f = d
    d.returnValue = ''
    wireOkCancel(d)
    setTimeout(() => d.querySelector('input').focus())
  })
  if (r !== 'ok') return undefined
  const [a, b] = [...f.querySelectorAll('input')].map(i => i.value)
  if (a !== b) {
    toast(t('lk_mis'))
    return undefined
  }
  return a
}

// Silent on failure: the next start or check-box change tries again.
async function autoBackup() {
  // A check box toggled again while one runs would ask the passphrase twice.
  if (bkBusy) return
  bkBusy = true
  try {
    await backUpWhenDue()
  } finally {
    bkBusy = false
  }
}

async function backUpWhenDue() {
  const bk = db.bk
  if (LOCKED() || !bk || !bk.auto || Date.now() - (Number(bk.last) || 0) < BK_EVERY) return
  let pass = null
  if (bk.enc) {
    if (bkPass === undefined) bkPass = await askBackupPass()
    if (bkPass === undefined || bkPass.length < PASS_MIN) return
    pass = bkPass
  }
  try {
    // The vault never goes to Documents in clear.
    const bytes = await mkBackup(pass, { vault: !!pass })
    await hostCall('backup_write', { name: backupName(), data: bytes })
    db.bk.last = Date.now()
    save()
  } catch {
    // the next attempt comes at the next start
  }
}

async function offerBackup() {
  let list
  try { list = await hostCall('backup_list') } catch { return }
  const first = Array.isArray(list) && Array.isArray(list[0]) ? list[0] : null
  if (!first || typeof first[1] !== 'string') return
  if (await ask(t('bk_found'))) await restore(first[1])
}

// The backup part of the settings dialog: fills `box`.
function backupSettings(box) {
  const bk = db.bk || {}
  box.innerHTML = `<div class="sg"><button data-bk="exp">${esc(t('bk_exp'))}</button>` +
    `<button data-bk="res">${esc(t('bk_res'))}</button></div>` +
    `<label class="row"><input type="checkbox" data-bk="auto"${bk.auto ? ' checked' : ''}> ${esc(t('bk_auto'))}</label>` +
    `<label class="row"><input type="checkbox" data-bk="enc"${bk.enc ? ' checked' : ''}> ${esc(t('bk_autoenc'))}</label>` +
    `<p><small>${esc(t('bk_note'))} ${esc(t('bk_novault'))}</small></p>`
  const el = k => box.querySelector(`[data-bk="${k}"]`)
  const fail = e => toast(errorText(e))
  el('exp').addEventListener('click', () => backupDlg().catch(fail))
  el('res').addEventListener('click', () => restore().catch(fail))
  el('auto').addEventListener('change', ev => {
    db.bk = { ...db.bk, auto: ev.target.checked }
    save()
    autoBackup()
  })
  el('enc').addEventListener('change', ev => {
    db.bk = { ...db.bk, enc: ev.target.checked }
    save()
  })
}
