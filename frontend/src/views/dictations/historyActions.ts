// What the history's controls do: copy a text, clean a dictation up again,
// delete one, clear them all. Each failure becomes its toast; the list
// follows the back end's change announcement.
//
//   const actions = historyActions(bridge);  actions.copy(text).then(copied.raise);

import type { Bridge } from '../../bridge';
import { errorText } from '../../bridge/pending';
import { writeClipboard } from '../../components/shared/clipboard';
import { addToast } from '../../stores/toastStore';
import { useRowFlags } from './rowFlags';

export type RefineSource = 'raw' | 'refined';

export interface HistoryActions {
  /** Resolves true once the text is on the clipboard. */
  copy(text: string): Promise<boolean>;
  refine(id: string, source: RefineSource, profileId: string): void;
  remove(id: string): void;
  clearAll(): void;
}

export function historyActions(bridge: Pick<Bridge, 'database' | 'dictation'>): HistoryActions {
  return {
    copy: (text) =>
      writeClipboard(text).then(
        () => true,
        (error: unknown) => {
          addToast('error', 'Copy failed', errorText(error));
          return false;
        },
      ),
    refine(id, source, profileId) {
      const flags = useRowFlags.getState();
      flags.set(id, { refining: true, menuOpen: false });
      bridge.dictation
        .refine(id, source, profileId)
        .catch((error: unknown) => addToast('error', 'Clean up failed', errorText(error)))
        .finally(() => useRowFlags.getState().set(id, { refining: false }));
    },
    remove(id) {
      bridge.database
        .deleteDictation(id)
        .catch((error: unknown) => addToast('error', "Couldn't delete dictation", errorText(error)));
    },
    clearAll() {
      bridge.database
        .clearDictations()
        .catch((error: unknown) => addToast('error', "Couldn't clear history", errorText(error)));
    },
  };
}
