// The page's bridge for the speaker views, which only ever run where one is installed.
import type { Bridge } from '../../../bridge';
import { usePage } from '../../../windows/PageContext';

export function useSpeakersBridge(): Bridge {
  const { bridge } = usePage();
  if (!bridge) throw new Error('The speaker views need the bridge');
  return bridge;
}
