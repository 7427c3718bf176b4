// What the language models or the connected apps have been doing, newest
// first, page by page, with a way to clear it.
//   <ActivityList kind="mcp" />

export interface ActivityListProps {
  kind: 'llm' | 'mcp';
}

// Being completed.
export function ActivityList({ kind }: ActivityListProps) {
  return <div data-testid={`activity-list-${kind}`} />;
}
