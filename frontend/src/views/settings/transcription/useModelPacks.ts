// The model packs of the shared download state, with their byte counts.
// undefined until the state is known.
import { useDownloadStore } from '../../../components/health/downloads';
import type { ModelPacks } from './asrOptions';

export const useModelPacks = (): ModelPacks | undefined => useDownloadStore((s) => s.state?.models);
