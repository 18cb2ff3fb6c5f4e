#!/usr/bin/env python3
"""Writes a simulator scenario for the process benchmarks: one user, one installation on the
user's account that reaches every repository, and finished deployments only (a running one is
added through the control API when a figure needs it).

    scenario.py --repositories N --deployments K [--rate-limit L] > scenario.json
"""
import argparse
import json

parser = argparse.ArgumentParser()
parser.add_argument("--repositories", type=int, required=True)
parser.add_argument("--deployments", type=int, default=10, help="per repository")
parser.add_argument("--rate-limit", type=int, default=5000, help="GraphQL points per hour")
args = parser.parse_args()

LOGIN, USER_ID = "bench", 1001
environments = ["production", "staging", "preview"]
repositories, deployments = [], []
serial = 0
for r in range(1, args.repositories + 1):
    name = f"{LOGIN}/service-{r:04d}"
    repositories.append({"id": 500000 + r, "full_name": name, "private": True})
    for d in range(args.deployments):
        serial += 1
        # Newest first, all within the last day, so every one is kept and shown.
        created = -(300 + d * 5400 + (r * 37) % 600)
        state = "FAILURE" if (r + d) % 9 == 4 else "SUCCESS"
        deployments.append({
            "id": 700000 + serial,
            "repository": name,
            "environment": environments[(r + d) % 3],
            "createdAt": created,
            "creator": LOGIN,
            "statuses": [{"state": "IN_PROGRESS", "createdAt": created + 10},
                         {"state": state, "description": f"Deployed build {serial}",
                          "createdAt": created + 120}],
        })

print(json.dumps({
    "description": f"Benchmark world: {args.repositories} repositories x {args.deployments} deployments.",
    "clientId": "Iv1.bench",
    "appSlug": "vantrel",
    "rateLimit": args.rate_limit,
    "users": [{"id": USER_ID, "login": LOGIN, "name": "Bench User"}],
    "repositories": repositories,
    "installations": [{"id": 4001, "account": LOGIN, "repository_selection": "all"}],
    "deviceFlow": {"login": LOGIN},
    "deployments": deployments,
}))
