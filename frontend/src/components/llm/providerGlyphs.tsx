// The provider marks' artwork (loaded as its own chunk): simple stylised
// glyphs drawn for this app, one per provider, and the rounded tile they sit on.
//
//   <ProviderTile provider="codex" size={44} />   <ProviderGlyph provider="claudeCli" size={14} />
import type { ReactNode } from 'react';
import { Braces, Cpu } from 'lucide-react';

export const CLAUDE_BRAND_COLOUR = '#D97757';

const svg = (size: number, children: ReactNode, colour = 'currentColor') => (
  <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke={colour} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
    {children}
  </svg>
);

/** Eight rays around a centre. */
const burst = (size: number) =>
  svg(
    size,
    <g strokeWidth={2.4}>
      {[0, 45, 90, 135].map((deg) => (
        <line key={deg} x1={12} y1={3} x2={12} y2={21} transform={`rotate(${deg} 12 12)`} />
      ))}
    </g>,
    CLAUDE_BRAND_COLOUR,
  );

/** An open "A" of two strokes and a bar. */
const peak = (size: number) => svg(size, <path d="M5 20 L12 4 L19 20 M8.5 14 H15.5" strokeWidth={2.2} />);

/** Three interlocking rings. */
const knot = (size: number) =>
  svg(
    size,
    <g strokeWidth={1.8}>
      <circle cx={12} cy={8.5} r={4.5} />
      <circle cx={8.5} cy={14.5} r={4.5} />
      <circle cx={15.5} cy={14.5} r={4.5} />
    </g>,
  );

/** A round head with two upright ears and two eyes. */
const llama = (size: number) =>
  svg(
    size,
    <g strokeWidth={1.8}>
      <path d="M8 9 V4.5 M16 9 V4.5" />
      <rect x={5.5} y={9} width={13} height={11} rx={5} />
      <circle cx={10} cy={14} r={0.6} fill="currentColor" />
      <circle cx={14} cy={14} r={0.6} fill="currentColor" />
    </g>,
  );

// Letters stand at 0.42 of a tile, whose glyph is half the tile.
const LETTER_SCALE = 0.84;

const letter = (text: string, size: number, serif: boolean) => (
  <span className={serif ? 'font-serif' : undefined} style={{ fontSize: Math.round(size * LETTER_SCALE), lineHeight: 1 }}>
    {text}
  </span>
);

/** The bare glyph of a provider, `size` px square. */
export function ProviderGlyph({ provider, size = 14 }: { provider: string; size?: number }) {
  switch (provider) {
    case 'claudeCli':
      return burst(size);
    case 'anthropic':
      return peak(size);
    case 'openAi':
    case 'codex':
      return knot(size);
    case 'ollama':
      return llama(size);
    case 'local':
      return <Cpu size={size} className="text-good" aria-hidden />;
    case 'custom':
      return <Braces size={size} aria-hidden />;
    case 'openRouter':
      return letter('R', size, true);
    default:
      return letter('?', size, false);
  }
}

/** The mark on its rounded square tile; the glyph takes half the tile. */
export function ProviderTile({ provider, size = 36 }: { provider: string; size?: number }) {
  return (
    <span
      data-provider-mark={provider}
      className="inline-flex shrink-0 items-center justify-center rounded-[22%] border border-line bg-sunken text-ink"
      style={{ width: size, height: size }}
    >
      <ProviderGlyph provider={provider} size={size / 2} />
    </span>
  );
}
