// The feedback landing page: the ways of reaching the makers, as cards.
import type { ReactNode } from 'react';
import { ArrowRight, ArrowUpRight } from 'lucide-react';
import { externalLink, openExternal, type ExternalLinkName } from '../../components/shared/links';

interface LinkCardProps {
  title: string;
  body: string;
  links: { label: string; name: ExternalLinkName }[];
}

function Card({ title, body, children }: { title: string; body: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3 rounded-lg border border-line bg-elevated p-5" aria-label={title}>
      <h2 className="text-base font-medium text-ink">{title}</h2>
      <p className="flex-1 text-sm text-ink-2">{body}</p>
      <div className="flex flex-wrap gap-3">{children}</div>
    </section>
  );
}

function LinkCard({ title, body, links }: LinkCardProps) {
  return (
    <Card title={title} body={body}>
      {links.map((link) => (
        <a
          key={link.name}
          href={externalLink(link.name) || undefined}
          className="inline-flex items-center gap-1 text-sm font-medium text-accent-ink hover:underline"
          onClick={(event) => {
            event.preventDefault();
            openExternal(externalLink(link.name));
          }}
        >
          {link.label}
          <ArrowUpRight size={14} aria-hidden />
        </a>
      ))}
    </Card>
  );
}

export function LandingPage({ onReportBug }: { onReportBug: () => void }) {
  return (
    <div className="grid grid-cols-1 gap-4 min-[820px]:grid-cols-2 min-[1100px]:grid-cols-3">
      <Card title="Report a bug" body="Tell us what's not working and we'll get it fixed as quickly as we can.">
        <button
          type="button"
          onClick={onReportBug}
          className="inline-flex items-center gap-1 text-sm font-medium text-accent-ink hover:underline"
        >
          Report a bug
          <ArrowRight size={14} aria-hidden />
        </button>
      </Card>
      <LinkCard
        title="Request a feature"
        body="Share an idea on the roadmap and see what we're planning next."
        links={[{ label: 'Open roadmap', name: 'roadmap' }]}
      />
      <LinkCard
        title="Join us on Discord"
        body="The quickest way to get help, and where we talk about what's coming."
        links={[{ label: 'Join the server', name: 'community' }]}
      />
      <LinkCard
        title="Find us on socials"
        body="Follow along for release notes and the odd look behind the scenes."
        links={[
          { label: 'X', name: 'socialX' },
          { label: 'Bluesky', name: 'socialBluesky' },
          { label: 'LinkedIn', name: 'socialLinkedIn' },
        ]}
      />
      <LinkCard
        title="Read the docs"
        body="Everything vorma can do, from recording your first meeting to searching a year of them."
        links={[{ label: 'Open the docs', name: 'docs' }]}
      />
    </div>
  );
}
