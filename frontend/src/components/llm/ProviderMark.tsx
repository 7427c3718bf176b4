// A provider's mark on a rounded square tile.
//
//   <ProviderMark provider="ollama" size={22} />

export function ProviderMark({ provider, size = 36 }: { provider: string; size?: number }) {
  return <span data-provider-mark={provider} style={{ width: size, height: size }} className="inline-block" />;
}
