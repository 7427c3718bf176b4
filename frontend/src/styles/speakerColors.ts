// The 24 speaker colours with their light and dark values, for code that
// needs the value itself (canvas drawing, exports); views use the CSS tokens.
//   SPEAKER_COLORS[index - 1].dark

export interface SpeakerColor {
  light: string;
  dark: string;
}

export const SPEAKER_COLORS: readonly SpeakerColor[] = [
  { light: 'oklch(71.3% 0.182 34.4)', dark: 'oklch(79.2% 0.121 34.4)' },
  { light: 'oklch(73.4% 0.153 102)', dark: 'oklch(81.1% 0.129 102)' },
  { light: 'oklch(69.8% 0.228 140.6)', dark: 'oklch(77.8% 0.191 140.6)' },
  { light: 'oklch(64.7% 0.121 176.1)', dark: 'oklch(73.2% 0.102 176.1)' },
  { light: 'oklch(57.9% 0.121 233.7)', dark: 'oklch(67.1% 0.101 233.7)' },
  { light: 'oklch(57.4% 0.23 279)', dark: 'oklch(66.6% 0.18 279)' },
  { light: 'oklch(62.6% 0.23 331.4)', dark: 'oklch(71.4% 0.193 331.4)' },
  { light: 'oklch(47% 0.04 70)', dark: 'oklch(78% 0.05 80)' },
  { light: 'oklch(51.1% 0.198 12.9)', dark: 'oklch(61% 0.166 12.9)' },
  { light: 'oklch(58.3% 0.147 51.1)', dark: 'oklch(67.5% 0.124 51.1)' },
  { light: 'oklch(63.7% 0.145 119.4)', dark: 'oklch(72.3% 0.122 119.4)' },
  { light: 'oklch(60.9% 0.155 152.1)', dark: 'oklch(69.8% 0.13 152.1)' },
  { light: 'oklch(50% 0.15 253)', dark: 'oklch(60% 0.126 253)' },
  { light: 'oklch(50% 0.23 299.7)', dark: 'oklch(60% 0.193 299.7)' },
  { light: 'oklch(50% 0.216 334.2)', dark: 'oklch(60% 0.182 334.2)' },
  { light: 'oklch(42% 0.028 250)', dark: 'oklch(46% 0.045 250)' },
  { light: 'oklch(63.3% 0.227 16)', dark: 'oklch(72% 0.176 16)' },
  { light: 'oklch(80% 0.126 49.2)', dark: 'oklch(87% 0.077 49.2)' },
  { light: 'oklch(80% 0.165 80)', dark: 'oklch(87% 0.124 80)' },
  { light: 'oklch(76.8% 0.182 157.2)', dark: 'oklch(84.2% 0.153 157.2)' },
  { light: 'oklch(69.5% 0.12 210.7)', dark: 'oklch(77.6% 0.101 210.7)' },
  { light: 'oklch(67.1% 0.173 263.4)', dark: 'oklch(75.4% 0.125 263.4)' },
  { light: 'oklch(70.4% 0.207 309.4)', dark: 'oklch(78.4% 0.146 309.4)' },
  { light: 'oklch(76.5% 0.161 353.2)', dark: 'oklch(83.9% 0.102 353.2)' },
];

/** The value of a colour index (1 to 24) in a theme. */
export function speakerColorValue(index: number, theme: 'light' | 'dark'): string {
  const c = SPEAKER_COLORS[index - 1] ?? SPEAKER_COLORS[0]!;
  return c[theme];
}
