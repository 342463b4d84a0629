// Memory of a program and every process below it (the WebKit web, network and
// GPU processes): the sum of PSS from /proc/<pid>/smaps_rollup, in MiB.
import { readFileSync, readdirSync } from 'node:fs'

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
  } catch { return -1 }
}

export function processTree(root) {
  const pids = readdirSync('/proc').filter(n => /^\d+$/.test(n)).map(Number)
  const parents = new Map(pids.map(p => [p, parentOf(p)]))
  const out = [root]
  for (let i = 0; i < out.length; i++) for (const [p, pp] of parents) if (pp === out[i]) out.push(p)
  return out
}

export function treePssMiB(root) {
  let kib = 0
  for (const p of processTree(root)) {
    try { kib += Number(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]) } catch { /* gone */ }
  }
  return kib / 1024
}
