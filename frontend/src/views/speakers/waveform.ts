// A voice print's clip as bars: Base64 of little-endian 32-bit floats in,
// one normalised height (0..1) per 2 px bar out.
//   const samples = decodeClip(base64); const bars = barHeights(samples, barCount(width));
export const BAR_WIDTH = 2;
export const BAR_GAP = 1;
/** The share of the canvas height the loudest bar takes. */
export const BAR_SPAN = 0.82;
export const MIN_BAR_PX = 2;

/** The samples, or null when there is no usable clip (empty, or not whole floats). */
export function decodeClip(base64: unknown): Float32Array | null {
  if (typeof base64 !== 'string' || base64 === '') return null;
  let binary: string;
  try {
    binary = atob(base64);
  } catch {
    return null;
  }
  if (binary.length === 0 || binary.length % 4 !== 0) return null;
  const view = new DataView(new ArrayBuffer(binary.length));
  for (let i = 0; i < binary.length; i++) view.setUint8(i, binary.charCodeAt(i));
  const samples = new Float32Array(binary.length / 4);
  for (let i = 0; i < samples.length; i++) samples[i] = view.getFloat32(i * 4, true);
  return samples;
}

export function barCount(widthPx: number): number {
  return Math.max(1, Math.floor((widthPx + BAR_GAP) / (BAR_WIDTH + BAR_GAP)));
}

/** Each bar's peak of its share of the clip, over the clip's largest peak, square-rooted. */
export function barHeights(samples: Float32Array, count: number): number[] {
  const peaks = new Array<number>(count).fill(0);
  if (samples.length === 0) return peaks;
  for (let b = 0; b < count; b++) {
    const from = Math.floor((b * samples.length) / count);
    const to = Math.max(from + 1, Math.floor(((b + 1) * samples.length) / count));
    let peak = 0;
    for (let i = from; i < to && i < samples.length; i++) {
      const v = Math.abs(samples[i]!);
      if (v > peak) peak = v;
    }
    peaks[b] = Number.isFinite(peak) ? peak : 0;
  }
  const top = Math.max(0.000001, ...peaks);
  return peaks.map((p) => Math.sqrt(p / top));
}

/** A bar's height in CSS pixels on a canvas `heightPx` tall. */
export const barPixels = (value: number, heightPx: number) => Math.max(MIN_BAR_PX, value * BAR_SPAN * heightPx);

/** Where playback is now: the last report moved on by the time since, capped at the end. */
export function liveProgress(reported: number, secondsSinceReport: number, duration: number): number {
  if (!(duration > 0)) return Math.min(1, reported);
  return Math.min(1, reported + secondsSinceReport / duration);
}
