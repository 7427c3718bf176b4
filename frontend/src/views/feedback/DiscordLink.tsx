// The community server link of the bug report page's closing lines.
import { externalLink, openExternal } from '../../components/shared/links';

export function DiscordLink() {
  return (
    <a
      href={externalLink('community') || undefined}
      className="font-medium text-accent-ink underline underline-offset-2"
      onClick={(event) => {
        event.preventDefault();
        openExternal(externalLink('community'));
      }}
    >
      Discord
    </a>
  );
}
