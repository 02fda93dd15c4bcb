// The floor of a push: the same uploads done the simplest way. Each file is
// read, sealed and PUT, three at a time; nothing is compared or recorded.
import { utf8 } from '../../page/text/bytes';
import { uploadFile, type SyncConfig } from '../../page/sync/client';
import { sealEnvelope } from '../../page/sync/envelope';
import { fileIdFor } from '../../page/sync/keys';
import type { SyncVault } from '../../page/sync/syncVault';

/** Answers the ms it took. */
export async function floorPush(config: SyncConfig, vault: Pick<SyncVault, 'readEntries'>, rels: string[]): Promise<number> {
  const started = performance.now();
  let next = 0;
  const lane = async () => {
    while (next < rels.length) {
      const rel = rels[next++]!;
      const [entry] = await vault.readEntries([rel]);
      const fileId = await fileIdFor(config.keys, rel);
      const answer = await uploadFile(config, fileId, await sealEnvelope(config.keys, fileId, rel, utf8(entry!.text)), entry!.mtime_ms);
      if (!answer.ok) throw new Error(`floor upload refused: ${rel}`);
    }
  };
  await Promise.all([lane(), lane(), lane()]);
  return performance.now() - started;
}
