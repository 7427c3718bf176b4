// "Your circle": "You" in the middle and the people met around, closer the
// more time together and bigger the more meetings; hovering someone shows
// whom they meet with.
import { useState } from 'react';
import { speakerColorVar } from '../../../format/speaker';
import { useNavigationStore } from '../../../stores/navigationStore';
import { partnerOpacity } from '../chartMath';
import { CIRCLE, CIRCLE_HINT, circleLayout, personCaption, sharedMeetings, type CircleNode } from '../circle';
import type { InsightsSnapshot } from '../snapshot';

const LABEL_OFFSET = 4;

function labelPlace(node: CircleNode) {
  const gap = node.radius + LABEL_OFFSET;
  switch (node.labelSide) {
    case 'after':
      return { x: node.x + gap, y: node.y + 3, anchor: 'start' as const };
    case 'before':
      return { x: node.x - gap, y: node.y + 3, anchor: 'end' as const };
    case 'above':
      return { x: node.x, y: node.y - gap, anchor: 'middle' as const };
    default:
      return { x: node.x, y: node.y + gap + 8, anchor: 'middle' as const };
  }
}

export function CircleChart({ snapshot }: { snapshot: InsightsSnapshot }) {
  const nodes = circleLayout(snapshot.circle, snapshot.people);
  const [focused, setFocused] = useState<string | null>(null);
  const openSpeaker = useNavigationStore((s) => s.selectSpeaker);
  const pairs = snapshot.circle.pairs;
  const focus = nodes.find((n) => n.person.speakerId === focused) ?? null;
  const shared = (node: CircleNode) => (focus ? sharedMeetings(pairs, focus.person.speakerId, node.person.speakerId) : 0);
  return (
    <div className="flex flex-col gap-2">
      <svg viewBox={`0 0 ${CIRCLE.width} ${CIRCLE.height}`} className="w-full max-w-xl self-center" data-testid="circle-chart">
        {CIRCLE.rings.map((r) => (
          <circle key={r} cx={CIRCLE.cx} cy={CIRCLE.cy} r={r} fill="none" stroke="var(--line)" strokeDasharray="2 3" />
        ))}
        {nodes.map((node) => {
          const faded = focus !== null && node !== focus;
          return (
            <line
              key={`spoke-${node.person.speakerId}`}
              x1={CIRCLE.cx}
              y1={CIRCLE.cy}
              x2={node.x}
              y2={node.y}
              stroke="var(--line-strong)"
              opacity={faded ? 0.2 : 1}
            />
          );
        })}
        {focus &&
          nodes
            .filter((n) => n !== focus && shared(n) > 0)
            .map((n) => (
              <line
                key={`pair-${n.person.speakerId}`}
                x1={focus.x}
                y1={focus.y}
                x2={n.x}
                y2={n.y}
                stroke="var(--accent)"
                strokeWidth={1.5}
                opacity={partnerOpacity(shared(n))}
              />
            ))}
        <circle cx={CIRCLE.cx} cy={CIRCLE.cy} r={CIRCLE.youRadius} fill="var(--ink)" />
        <text x={CIRCLE.cx} y={CIRCLE.cy + 4} textAnchor="middle" fontSize={11} fill="var(--bg)">
          You
        </text>
        {nodes.map((node) => {
          const colour = speakerColorVar(node.person.color, node.person.speakerId);
          const neverMet = focus !== null && node !== focus && shared(node) === 0;
          const label = node.name ? labelPlace(node) : null;
          return (
            <g
              key={node.person.speakerId}
              role="button"
              tabIndex={0}
              aria-label={node.person.label ?? 'Unnamed speaker'}
              opacity={neverMet ? 0.3 : 1}
              className="cursor-pointer outline-none"
              onMouseEnter={() => setFocused(node.person.speakerId)}
              onMouseLeave={() => setFocused(null)}
              onFocus={() => setFocused(node.person.speakerId)}
              onBlur={() => setFocused(null)}
              onClick={() => openSpeaker(node.person.speakerId)}
              onKeyDown={(event) => event.key === 'Enter' && openSpeaker(node.person.speakerId)}
            >
              <circle cx={node.x} cy={node.y} r={node.radius} fill={`color-mix(in srgb, ${colour} 16%, transparent)`} stroke={colour} />
              <text x={node.x} y={node.y + node.fontSize / 3} textAnchor="middle" fontSize={node.fontSize} fill="var(--ink)">
                {node.initials}
              </text>
              {label && (
                <text x={label.x} y={label.y} textAnchor={label.anchor} fontSize={10} fill="var(--ink-2)">
                  {node.name}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      <p className="text-xs text-ink-3" data-testid="circle-caption">
        {focus ? personCaption(focus.person, snapshot.people, pairs) : CIRCLE_HINT}
      </p>
    </div>
  );
}
