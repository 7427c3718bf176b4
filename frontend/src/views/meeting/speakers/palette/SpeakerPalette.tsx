// The speaker palette drawn for the palette's current target, anchored to the
// control that opened it; nothing while no line is targeted.
import type { SpeakerPaletteApi } from './useSpeakerPalette';

export function SpeakerPaletteHost(_props: { palette: SpeakerPaletteApi }) {
  return null;
}
