using System;
using System.Collections.Generic;
using System.IO;

namespace Acme.Jobs
{
    public interface IJob
    {
        string Name { get; }
        void Run(JobContext context);
    }

    public sealed class JobContext
    {
        public DateTime StartedAt { get; } = DateTime.UtcNow;
        public List<string> Log { get; } = new();
    }

    public abstract class JobBase : IJob
    {
        public abstract string Name { get; }

        public void Run(JobContext context)
        {
            context.Log.Add($"start {Name}");
            Execute(context);
        }

        protected abstract void Execute(JobContext context);
    }

    public class ExportJob : JobBase
    {
        private readonly string _target;

        public ExportJob(string target) => _target = target;

        public override string Name => "export";

        protected override void Execute(JobContext context)
        {
            File.WriteAllText(_target, string.Join("\n", context.Log));
        }
    }

    public class Scheduler
    {
        private readonly List<IJob> _jobs = new();

        public void Add(IJob job) => _jobs.Add(job);

        public void RunAll()
        {
            var context = new JobContext();
            foreach (var job in _jobs)
            {
                job.Run(context);
            }
        }
    }
}
