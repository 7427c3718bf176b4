// Labels under a chart, each centred on its column.
export function AxisLabels({ labels }: { labels: { text: string; at: number }[] }) {
  return (
    <div className="relative h-4 text-2xs text-ink-3" aria-hidden>
      {labels.map((l, i) => (
        <span
          key={i}
          className="absolute whitespace-nowrap"
          style={{ left: `${l.at * 100}%`, transform: `translateX(${l.at < 0.1 ? '0' : l.at > 0.9 ? '-100%' : '-50%'})` }}
        >
          {l.text}
        </span>
      ))}
    </div>
  );
}
