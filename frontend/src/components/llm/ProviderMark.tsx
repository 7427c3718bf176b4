// A provider's mark on a rounded square tile, and the bare glyph for buttons.
// The artwork is its own chunk: until it has loaded, an empty tile of the
// same size holds the place.
//
//   <ProviderMark provider="ollama" size={22} />   <ProviderGlyph provider="codex" />
import { useEffect, useState } from 'react';
import { lazyChunk } from '../../boot/lazyViews';

export const providerGlyphsChunk = lazyChunk(() => import('./providerGlyphs'));

type GlyphsModule = Awaited<ReturnType<typeof providerGlyphsChunk.load>>;

function useGlyphs(): GlyphsModule | null {
  const [glyphs, setGlyphs] = useState<GlyphsModule | null>(providerGlyphsChunk.loaded());
  useEffect(() => {
    if (glyphs) return;
    let alive = true;
    providerGlyphsChunk.load().then(
      (m) => alive && setGlyphs(m),
      (error: unknown) => console.error('[ProviderMark] failed to load:', error),
    );
    return () => {
      alive = false;
    };
  }, [glyphs]);
  return glyphs;
}

export function ProviderMark({ provider, size = 36 }: { provider: string; size?: number }) {
  const glyphs = useGlyphs();
  if (glyphs) return <glyphs.ProviderTile provider={provider} size={size} />;
  return (
    <span
      data-provider-mark={provider}
      className="inline-block shrink-0 rounded-[22%] border border-line bg-sunken"
      style={{ width: size, height: size }}
    />
  );
}

/** The bare glyph (14 px in buttons); nothing for a provider without one. */
export function ProviderGlyph({ provider, size = 14 }: { provider: string; size?: number }) {
  const glyphs = useGlyphs();
  if (glyphs) return <glyphs.ProviderGlyph provider={provider} size={size} />;
  return <span className="inline-block shrink-0" style={{ width: size, height: size }} />;
}
