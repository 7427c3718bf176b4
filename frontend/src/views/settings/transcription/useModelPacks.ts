// The model packs of the download state, with their byte counts, followed
// live while the tab is open: read once, then every `download:progress`. An
// event that arrives before the first answer is newer and wins.
// undefined until the state has loaded.
import { useEffect, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import { readModelPacks, type ModelPacks } from './asrOptions';

export function useModelPacks(): ModelPacks | undefined {
  const { bridge } = usePage();
  const [packs, setPacks] = useState<ModelPacks | undefined>(undefined);
  useEffect(() => {
    let live = true;
    let eventSeen = false;
    const stop = bridge!.engine.onDownloadProgress((state) => {
      const next = readModelPacks(state);
      if (!next) return;
      eventSeen = true;
      setPacks(next);
    });
    bridge!.engine
      .getDownloadState()
      .then((state) => {
        const next = readModelPacks(state);
        if (live && next && !eventSeen) setPacks(next);
      })
      .catch((error: unknown) => console.error('[AsrCard] failed to read the download state:', error));
    return () => {
      live = false;
      stop();
    };
  }, [bridge]);
  return packs;
}
